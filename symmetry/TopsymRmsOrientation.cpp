#include "TopsymRmsOrientation.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Velkor {

namespace {

// Cyclic Jacobi rotations of a symmetric 4x4 matrix: on return a is
// nearly diagonal and the columns of v are orthonormal, so that the matrix
// is v (diag(a) + E) v^T with |E| at most the returned residual (the
// Frobenius norm of the off-diagonal part). A negative residual when the
// rotations do not settle: no bound is drawn from that.
double Diagonalise(double (&a)[4][4], double (&v)[4][4]) {
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) v[i][j] = i == j ? 1.0 : 0.0;
    }
    double scale = 0.0;
    for (const auto& row : a) {
        for (double x : row) scale += x * x;
    }
    for (int sweep = 0; sweep < 60; ++sweep) {
        double off = 0.0;
        for (int p = 0; p < 4; ++p) {
            for (int q = p + 1; q < 4; ++q) off += a[p][q] * a[p][q];
        }
        // A residual of 1e-10 of the matrix is far below what the search
        // trusts to prune, and one sweep cheaper than rounding level.
        if (off <= 1e-20 * scale) return std::sqrt(2.0 * off);
        for (int p = 0; p < 4; ++p) {
            for (int q = p + 1; q < 4; ++q) {
                if (a[p][q] == 0.0) continue;
                const double theta = (a[q][q] - a[p][p]) / (2.0 * a[p][q]);
                const double t = (theta >= 0.0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
                const double c = 1.0 / std::sqrt(t * t + 1.0);
                const double s = t * c;
                for (int k = 0; k < 4; ++k) {
                    const double kp = a[k][p], kq = a[k][q];
                    a[k][p] = c * kp - s * kq;
                    a[k][q] = s * kp + c * kq;
                }
                for (int k = 0; k < 4; ++k) {
                    const double pk = a[p][k], qk = a[q][k];
                    a[p][k] = c * pk - s * qk;
                    a[q][k] = s * pk + c * qk;
                }
                for (int k = 0; k < 4; ++k) {
                    const double kp = v[k][p], kq = v[k][q];
                    v[k][p] = c * kp - s * kq;
                    v[k][q] = s * kp + c * kq;
                }
            }
        }
    }
    return -1.0;
}

double Form(const TOPSYM_RMS_KEY& key, const double (&q)[4]) {
    double sum = 0.0;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) sum += q[i] * key.k[i][j] * q[j];
    }
    return sum;
}

// Intervals of sin(theta) over which the bound is taken.
constexpr int kAngleSteps = 32;

}  // namespace

TOPSYM_RMS_KEY TOPSYM_RMS_CentredKey(const TOPSYM_RMS_MOMENTS& moments, double& centredSquares) {
    TOPSYM_RMS_KEY key;
    centredSquares = 0.0;
    if (!(moments.count > 0.0)) return key;
    const Miravel::CPoint3d cr = moments.referenceSum / moments.count;
    const Miravel::CPoint3d cm = moments.fitSum / moments.count;
    double s[3][3];  // s[a][b]: moving component a times reference component b
    for (int a = 0; a < 3; ++a) {
        for (int b = 0; b < 3; ++b) s[a][b] = moments.products[b][a] - moments.count * cr[b] * cm[a];
    }
    const double k[4][4] = {{s[0][0] + s[1][1] + s[2][2], s[1][2] - s[2][1], s[2][0] - s[0][2], s[0][1] - s[1][0]},
                            {s[1][2] - s[2][1], s[0][0] - s[1][1] - s[2][2], s[0][1] + s[1][0], s[2][0] + s[0][2]},
                            {s[2][0] - s[0][2], s[0][1] + s[1][0], -s[0][0] + s[1][1] - s[2][2], s[1][2] + s[2][1]},
                            {s[0][1] - s[1][0], s[2][0] + s[0][2], s[1][2] + s[2][1], -s[0][0] - s[1][1] + s[2][2]}};
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) key.k[i][j] = k[i][j];
    }
    centredSquares = std::max(0.0, moments.squares - moments.count * (cr.SumSquares() + cm.SumSquares()));
    return key;
}

void TOPSYM_RMS_ORIENTED::AddAlternative(const TOPSYM_RMS_MOMENTS& pairs) {
    double squares = 0.0;
    keys.push_back(TOPSYM_RMS_CentredKey(pairs, squares));
    spread = squares;
    // The eigenvalues of a key matrix are sums of the singular values of
    // the pairs' correlation S with signs, so at most their sum: at most
    // sqrt(rank) |S|, the rank being below the atom count (about the
    // centroid) and at most 3. Each is also at most half the spread
    // (|r . R m| <= (|r|^2 + |m|^2) / 2 per pair).
    const TOPSYM_RMS_KEY& key = keys.back();
    double frobenius = 0.0;
    for (const auto& row : key.k) {
        for (double x : row) frobenius += x * x;
    }
    // |K|_F^2 = 4 |S|_F^2 for Horn's matrix.
    const double rank = std::min(3.0, std::max(1.0, pairs.count - 1.0));
    const double bound = std::min(0.5 * squares, std::sqrt(rank * frobenius / 4.0)) * (1.0 + 1e-12);
    ceiling = keys.size() == 1 ? bound : std::max(ceiling, bound);
    norm = ceiling;
}

// Why this bounds every completion. Take a rotation with unit quaternion q
// and choose each unit's alternative. An alternative permutes the unit's
// atoms among themselves, so both atom sets, and with them the centroids,
// are the same for every choice, and the unit's pairs cost
//   n |R c_r + t - c_m|^2 + spread - 2 q^T K_alt q
// (the cross terms vanish about the centroids). The first term is what the
// unit contributes to `fixed` at its centroids. Minimising over t, the whole
// costs at least
//   S - 2 q^T K q + sum(spread) - 2 sum(max_alt q^T K_alt q),
// with S and K the centred squares and key of `fixed`. Let q0 be the top
// eigenvector of K (eigenvalues l1 >= l2), and s = sin(theta), theta the
// angle between q and +-q0 (q and -q are the same rotation). Then
//   q^T K q <= l1 - (l1 - l2) s^2,
// and since q^T A q - q0^T A q0 = (q - q0)^T A (q + q0), with
// |q - q0| |q + q0| = 2 s,
//   q^T K_alt q <= min(ceiling, q0^T K_alt q0 + 2 norm s).
// On each interval of s the bracket is at most the first term at the
// interval's low end plus the unit terms at its high end; the largest of
// these over the intervals bounds the bracket for every rotation.
double TOPSYM_RMS_OrientedLeastSquares(const TOPSYM_RMS_MOMENTS& fixed, const TOPSYM_RMS_ORIENTED* const* units,
                                       std::size_t unitCount) {
    double squares = 0.0;
    const TOPSYM_RMS_KEY key = TOPSYM_RMS_CentredKey(fixed, squares);
    double a[4][4];
    double v[4][4];
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) a[i][j] = key.k[i][j];
    }
    const double residual = Diagonalise(a, v);
    if (residual < 0.0) return 0.0;
    int top = 0;
    for (int i = 1; i < 4; ++i) {
        if (a[i][i] > a[top][top]) top = i;
    }
    double second = -std::numeric_limits<double>::infinity();
    for (int i = 0; i < 4; ++i) {
        if (i != top) second = std::max(second, a[i][i]);
    }
    const double largest = a[top][top];
    const double gap = std::max(0.0, largest - second);
    const double q0[4] = {v[0][top], v[1][top], v[2][top], v[3][top]};
    double spread = 0.0;
    double magnitude = squares + std::fabs(largest);
    double steps[kAngleSteps];
    for (int step = 0; step < kAngleSteps; ++step) {
        const double low = static_cast<double>(step) / kAngleSteps;
        steps[step] = largest - gap * low * low + residual;  // q^T E q <= |E|
    }
    for (std::size_t u = 0; u < unitCount; ++u) {
        const TOPSYM_RMS_ORIENTED& unit = *units[u];
        if (unit.keys.empty()) return 0.0;
        double atTop = -std::numeric_limits<double>::infinity();
        for (const TOPSYM_RMS_KEY& alternative : unit.keys) atTop = std::max(atTop, Form(alternative, q0));
        for (int step = 0; step < kAngleSteps; ++step) {
            const double high = static_cast<double>(step + 1) / kAngleSteps;
            steps[step] += std::min(unit.ceiling, atTop + 2.0 * unit.norm * high);
        }
        spread += unit.spread;
        magnitude += unit.spread;
    }
    const double bracket = *std::max_element(steps, steps + kAngleSteps);
    // Rounding of the sums and of the decomposition.
    const double slack = 1e-11 * magnitude;
    return std::max(0.0, squares + spread - 2.0 * bracket - slack);
}

}  // namespace Velkor
