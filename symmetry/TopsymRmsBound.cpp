#include "TopsymRmsBound.h"

#include <algorithm>
#include <cmath>

namespace Velkor {

namespace {

// Whether x I - K is positive definite (its Cholesky factorisation goes
// through), that is x lies above every eigenvalue of the symmetric K.
bool AboveEigenvalues(const double (&k)[4][4], double x) {
    double l[4][4] = {};
    for (int j = 0; j < 4; ++j) {
        double d = x - k[j][j];
        for (int p = 0; p < j; ++p) d -= l[j][p] * l[j][p];
        if (!(d > 0.0)) return false;
        l[j][j] = std::sqrt(d);
        for (int i = j + 1; i < 4; ++i) {
            double v = -k[i][j];
            for (int p = 0; p < j; ++p) v -= l[i][p] * l[j][p];
            l[i][j] = v / l[j][j];
        }
    }
    return true;
}

}  // namespace

// The best proper rotation achieves the largest eigenvalue of Horn's 4x4
// key matrix K, whose characteristic polynomial is
// x^4 + c2 x^2 + c1 x + det K (K has no trace). Newton's method started
// above the largest root approaches it from above (the polynomial is
// increasing and convex there), so every iterate gives a least squares that
// is at most the true one: stopping early only weakens the bound.
double TOPSYM_RMS_MOMENTS::LeastSquares(double enough) const {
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
    const double detS = s[0][0] * (s[1][1] * s[2][2] - s[1][2] * s[2][1]) -
                        s[0][1] * (s[1][0] * s[2][2] - s[1][2] * s[2][0]) +
                        s[0][2] * (s[1][0] * s[2][1] - s[1][1] * s[2][0]);
    // det K from the 2x2 minors of its upper and lower row pairs.
    const double m0 = k[0][0] * k[1][1] - k[1][0] * k[0][1], m1 = k[0][0] * k[1][2] - k[1][0] * k[0][2];
    const double m2 = k[0][0] * k[1][3] - k[1][0] * k[0][3], m3 = k[0][1] * k[1][2] - k[1][1] * k[0][2];
    const double m4 = k[0][1] * k[1][3] - k[1][1] * k[0][3], m5 = k[0][2] * k[1][3] - k[1][2] * k[0][3];
    const double n5 = k[2][2] * k[3][3] - k[3][2] * k[2][3], n4 = k[2][1] * k[3][3] - k[3][1] * k[2][3];
    const double n3 = k[2][1] * k[3][2] - k[3][1] * k[2][2], n2 = k[2][0] * k[3][3] - k[3][0] * k[2][3];
    const double n1 = k[2][0] * k[3][2] - k[3][0] * k[2][2], n0 = k[2][0] * k[3][1] - k[3][0] * k[2][1];
    const double c0 = m0 * n5 - m1 * n4 + m2 * n3 + m3 * n2 - m4 * n1 + m5 * n0;
    const double c1 = -8.0 * detS;
    const double c2 = -2.0 * frobenius;
    // Upper bounds of the eigenvalue: half the centred squares, and the
    // nuclear norm bound sqrt(3) |S|.
    double lambda = std::min(0.5 * centred, std::sqrt(3.0 * frobenius)) * (1.0 + 1e-12) + 1e-300;
    const double safety = 3e-8 * centred;
    // The iterates only raise the bound: once it reaches enough, it will do.
    const double enoughLambda = 0.5 * (centred - enough) - safety;
    for (int iteration = 0; iteration < 50 && lambda > enoughLambda; ++iteration) {
        const double l2 = lambda * lambda;
        const double value = (l2 + c2) * l2 + c1 * lambda + c0;
        const double slope = 4.0 * l2 * lambda + 2.0 * c2 * lambda + c1;
        // Rounding below the root shows as a value that is not positive, or
        // as a step that would not go down.
        if (!(value > 0.0) || !(slope > 0.0)) break;
        const double step = value / slope;
        if (!(step > 1e-11 * lambda)) break;
        lambda -= step;
    }
    // Near repeated roots (collinear or planar sets) the rounded
    // coefficients move the root by up to about the square root of the
    // rounding error: that much above keeps the bound.
    lambda += safety;
    // Near a pair of close roots (a set that is nearly collinear: the two
    // largest roots differ by twice the sum of the smaller singular values of
    // S, so lambda^2 comes near |S|^2) rounding can still leave the iterate
    // below the largest one, and the bound would then cut off the best
    // matching. Only a lambda above every eigenvalue of K leaves
    // lambda I - K positive definite: raised until it does.
    const bool closeRoots = lambda * lambda < 1.1 * frobenius;
    double raise = safety + 1e-15 * lambda;
    for (int attempt = 0; closeRoots && attempt < 64 && !AboveEigenvalues(k, lambda); ++attempt) {
        lambda += raise;
        raise *= 2.0;
    }
    return std::max(0.0, centred - 2.0 * lambda);
}

}  // namespace Velkor
