#include "TopsymRmsBound.h"

#include <algorithm>
#include <cmath>

namespace Velkor {

namespace {

// The LDL^T factorisation of a symmetric 4x4 matrix; false when the matrix
// is not positive definite.
bool Factor(const double m[4][4], double l[4][4], double d[4]) {
    for (int j = 0; j < 4; ++j) {
        double v = m[j][j];
        for (int k = 0; k < j; ++k) v -= l[j][k] * l[j][k] * d[k];
        if (!(v > 0.0)) return false;
        d[j] = v;
        l[j][j] = 1.0;
        for (int i = j + 1; i < 4; ++i) {
            double w = m[i][j];
            for (int k = 0; k < j; ++k) w -= l[i][k] * l[j][k] * d[k];
            l[i][j] = w / v;
        }
    }
    return true;
}

// 1 / trace of the inverse of a symmetric 4x4 matrix, or 0 when the matrix
// is not positive definite.
double InverseTraceStep(const double m[4][4]) {
    double l[4][4];
    double d[4];
    if (!Factor(m, l, d)) return 0.0;
    // The inverse of the unit lower triangle, column by column.
    double inv[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    for (int j = 0; j < 4; ++j) {
        for (int i = j + 1; i < 4; ++i) {
            double v = 0.0;
            for (int k = j; k < i; ++k) v -= l[i][k] * inv[k][j];
            inv[i][j] = v;
        }
    }
    // M^-1 = L^-T D^-1 L^-1: its trace weighs each row of L^-1.
    double trace = 0.0;
    for (int k = 0; k < 4; ++k) {
        double row = 0.0;
        for (int j = 0; j <= k; ++j) row += inv[k][j] * inv[k][j];
        trace += row / d[k];
    }
    return 1.0 / trace;
}

// Eigenvalues of a symmetric positive semidefinite 3x3 matrix, largest
// first, by the trigonometric solution of its characteristic cubic. Fast,
// but only an estimate near repeated eigenvalues.
void SymmetricEigenvalues(const double a[3][3], double out[3]) {
    const double p1 = a[0][1] * a[0][1] + a[0][2] * a[0][2] + a[1][2] * a[1][2];
    const double q = (a[0][0] + a[1][1] + a[2][2]) / 3.0;
    const double d0 = a[0][0] - q, d1 = a[1][1] - q, d2 = a[2][2] - q;
    const double p2 = d0 * d0 + d1 * d1 + d2 * d2 + 2.0 * p1;
    if (p2 <= 1e-300) {
        out[0] = out[1] = out[2] = std::max(0.0, q);
        return;
    }
    const double p = std::sqrt(p2 / 6.0);
    const double b00 = d0 / p, b11 = d1 / p, b22 = d2 / p;
    const double b01 = a[0][1] / p, b02 = a[0][2] / p, b12 = a[1][2] / p;
    const double det = b00 * (b11 * b22 - b12 * b12) - b01 * (b01 * b22 - b12 * b02) + b02 * (b01 * b12 - b11 * b02);
    const double r = std::min(1.0, std::max(-1.0, det / 2.0));
    const double phi = std::acos(r) / 3.0;
    const double third = 2.0943951023931957;  // 2 pi / 3
    out[0] = q + 2.0 * p * std::cos(phi);
    out[2] = q + 2.0 * p * std::cos(phi + third);
    out[1] = 3.0 * q - out[0] - out[2];
    for (int k = 0; k < 3; ++k) out[k] = std::max(0.0, out[k]);
}

// The estimate of the best trace over proper rotations from the singular
// values of s.
double TraceEstimate(const double s[3][3]) {
    double a[3][3];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) a[i][j] = s[0][i] * s[0][j] + s[1][i] * s[1][j] + s[2][i] * s[2][j];
    }
    double lambda[3];
    SymmetricEigenvalues(a, lambda);
    const double det = s[0][0] * (s[1][1] * s[2][2] - s[1][2] * s[2][1]) -
                       s[0][1] * (s[1][0] * s[2][2] - s[1][2] * s[2][0]) +
                       s[0][2] * (s[1][0] * s[2][1] - s[1][1] * s[2][0]);
    return std::sqrt(lambda[0]) + std::sqrt(lambda[1]) + (det < 0.0 ? -1.0 : 1.0) * std::sqrt(lambda[2]);
}

}  // namespace

// The best proper rotation achieves the largest eigenvalue of Horn's 4x4
// key matrix. A value is used only once it is seen to lie above that
// eigenvalue (the shifted matrix is positive definite), so the result never
// exceeds the true least squares by more than rounding: first the fast
// estimate raised by a hair; failing that, Newton's method on the
// characteristic polynomial from a safe upper bound, which never steps
// below the eigenvalue.
double TOPSYM_RMS_MOMENTS::LeastSquares() const {
    if (count < 2.0) return 0.0;
    const Miravel::CPoint3d cr = referenceSum / count;
    const Miravel::CPoint3d cm = fitSum / count;
    double s[3][3];  // s[a][b]: moving component a times reference component b
    for (int a = 0; a < 3; ++a) {
        for (int b = 0; b < 3; ++b) s[a][b] = products[b][a] - count * cr[b] * cm[a];
    }
    const double k[4][4] = {{s[0][0] + s[1][1] + s[2][2], s[1][2] - s[2][1], s[2][0] - s[0][2], s[0][1] - s[1][0]},
                            {s[1][2] - s[2][1], s[0][0] - s[1][1] - s[2][2], s[0][1] + s[1][0], s[2][0] + s[0][2]},
                            {s[2][0] - s[0][2], s[0][1] + s[1][0], -s[0][0] + s[1][1] - s[2][2], s[1][2] + s[2][1]},
                            {s[0][1] - s[1][0], s[2][0] + s[0][2], s[1][2] + s[2][1], -s[0][0] - s[1][1] + s[2][2]}};
    const double centred = std::max(0.0, squares - count * (cr.SumSquares() + cm.SumSquares()));
    double frobenius = 0.0;
    for (const auto& row : s) frobenius += row[0] * row[0] + row[1] * row[1] + row[2] * row[2];
    double m[4][4];
    auto stepAt = [&](double at) {
        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < 4; ++j) m[i][j] = (i == j ? at : 0.0) - k[i][j];
        }
        return InverseTraceStep(m);
    };
    const double estimate = TraceEstimate(s) + 1e-9 * centred + 1e-300;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) m[i][j] = (i == j ? estimate : 0.0) - k[i][j];
    }
    double l[4][4];
    double d[4];
    if (Factor(m, l, d)) return std::max(0.0, centred - 2.0 * estimate);
    // Upper bounds of the eigenvalue: half the centred squares, and the
    // nuclear norm bound sqrt(3) |S|.
    double lambda = std::min(0.5 * centred, std::sqrt(3.0 * frobenius)) * (1.0 + 1e-12) + 1e-300;
    // An iterate is taken only once it is seen to lie above the eigenvalue.
    double step = stepAt(lambda);
    for (int iteration = 0; iteration < 60 && step > 1e-15 * lambda; ++iteration) {
        const double next = lambda - step;
        const double nextStep = stepAt(next);
        if (nextStep == 0.0) {
            // The last step lands on the eigenvalue within rounding: a hair
            // above it is taken if it checks.
            const double above = next + 1e-13 * lambda;
            if (above < lambda && stepAt(above) != 0.0) lambda = above;
            break;
        }
        lambda = next;
        step = nextStep;
    }
    return std::max(0.0, centred - 2.0 * lambda);
}

}  // namespace Velkor
