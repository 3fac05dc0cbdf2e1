#include "TopsymRmsBound.h"

#include <algorithm>
#include <cmath>

namespace Velkor {

void TOPSYM_RMS_MOMENTS::Add(const Miravel::CPoint3d& r, const Miravel::CPoint3d& m, double weight) {
    referenceSum += r * weight;
    fitSum += m * weight;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) products[i][j] += weight * r[i] * m[j];
    }
    squares += weight * (r.SumSquares() + m.SumSquares());
    count += weight;
}

TOPSYM_RMS_MOMENTS& TOPSYM_RMS_MOMENTS::operator+=(const TOPSYM_RMS_MOMENTS& o) {
    referenceSum += o.referenceSum;
    fitSum += o.fitSum;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) products[i][j] += o.products[i][j];
    }
    squares += o.squares;
    count += o.count;
    return *this;
}

namespace {

// Eigenvalues of a symmetric positive semidefinite 3x3 matrix, by the
// trigonometric solution of its characteristic cubic; none below zero.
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

}  // namespace

double TOPSYM_RMS_MOMENTS::LeastSquares() const {
    if (count < 2.0) return 0.0;
    const Miravel::CPoint3d cr = referenceSum / count;
    const Miravel::CPoint3d cm = fitSum / count;
    double r[3][3];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) r[i][j] = products[i][j] - count * cr[i] * cm[j];
    }
    double a[3][3];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) a[i][j] = r[0][i] * r[0][j] + r[1][i] * r[1][j] + r[2][i] * r[2][j];
    }
    double lambda[3];
    SymmetricEigenvalues(a, lambda);
    const double det = r[0][0] * (r[1][1] * r[2][2] - r[1][2] * r[2][1]) - r[0][1] * (r[1][0] * r[2][2] - r[1][2] * r[2][0]) +
                       r[0][2] * (r[1][0] * r[2][1] - r[1][1] * r[2][0]);
    // Proper rotations only: a reflection would turn the smallest term.
    const double trace = std::sqrt(lambda[0]) + std::sqrt(lambda[1]) + (det < 0.0 ? -1.0 : 1.0) * std::sqrt(lambda[2]);
    const double centred = squares - count * (cr.SumSquares() + cm.SumSquares());
    return std::max(0.0, centred - 2.0 * trace);
}

}  // namespace Velkor
