/*
 * Superposes one point set on another by the quaternion method, with the arithmetic in long
 * double. FitReference centres both sets, builds a symmetric 4x4 matrix from their correlation and
 * takes the eigenvector of its largest eigenvalue as the rotation. AchievedMsd instead measures a
 * given rotation and translation directly, point by point, without an eigenvalue. JacobiEigen
 * offers the same Jacobi solver for 3x3 matrices, with sorted results.
 */
#include "ReferenceSuperposition.h"

#include <algorithm>
#include <cmath>

namespace VelkorTest {

using Miravel::CMatrix3x3;
using Miravel::CPoint3d;

namespace {

using Real = long double;

// Cyclic Jacobi on a symmetric size x size matrix; columns of vectors are
// the eigenvectors of the diagonal entries left in a.
template <int size>
void Jacobi(Real (&a)[size][size], Real (&vectors)[size][size]) {
    for (int i = 0; i < size; ++i)
        for (int j = 0; j < size; ++j) vectors[i][j] = i == j ? 1.0L : 0.0L;
    for (int sweep = 0; sweep < 100; ++sweep) {
        Real off = 0.0L, total = 0.0L;
        for (int i = 0; i < size; ++i)
            for (int j = 0; j < size; ++j) (i == j ? total : off) += a[i][j] * a[i][j];
        // Converged once the squared off-diagonal entries are negligible beside the squared
        // diagonal; otherwise the sweeps end at 100.
        if (off <= 1e-38L * total || off == 0.0L) return;
        for (int p = 0; p < size; ++p) {
            for (int q = p + 1; q < size; ++q) {
                // Already zero: nothing to rotate away, and theta would divide by zero.
                if (a[p][q] == 0.0L) continue;
                const Real theta = (a[q][q] - a[p][p]) / (2.0L * a[p][q]);
                // The smaller root of t*t + 2*theta*t - 1 = 0, which keeps the turn within 45
                // degrees. For a[p][p] = a[q][q] = 2 and a[p][q] = 1, theta is 0 and t is 1, and
                // the two diagonal entries become 1 and 3.
                const Real t = (theta >= 0.0L ? 1.0L : -1.0L) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0L));
                const Real c = 1.0L / std::sqrt(t * t + 1.0L), s = t * c;
                for (int k = 0; k < size; ++k) {
                    const Real akp = a[k][p], akq = a[k][q];
                    a[k][p] = c * akp - s * akq;
                    a[k][q] = s * akp + c * akq;
                }
                // The rows are turned after the columns and read their results; both passes
                // together keep the matrix symmetric and its eigenvalues unchanged.
                for (int k = 0; k < size; ++k) {
                    const Real apk = a[p][k], aqk = a[q][k];
                    a[p][k] = c * apk - s * aqk;
                    a[q][k] = s * apk + c * aqk;
                }
                for (int k = 0; k < size; ++k) {
                    const Real vkp = vectors[k][p], vkq = vectors[k][q];
                    vectors[k][p] = c * vkp - s * vkq;
                    vectors[k][q] = s * vkp + c * vkq;
                }
            }
        }
    }
}

// Needs at least one point, as the sum is divided by their number.
void Centroid(const std::vector<CPoint3d>& points, Real (&c)[3]) {
    c[0] = c[1] = c[2] = 0.0L;
    for (const CPoint3d& p : points)
        for (int k = 0; k < 3; ++k) c[k] += p[k];
    for (Real& x : c) x /= static_cast<Real>(points.size());
}

}  // namespace

// Points are paired by index, so moving needs at least as many as reference. The rotation carries
// the centred moving points onto the centred reference points.
ReferenceFit FitReference(const std::vector<CPoint3d>& reference, const std::vector<CPoint3d>& moving) {
    ReferenceFit fit;
    Real cr[3], cm[3];
    Centroid(reference, cr);
    Centroid(moving, cm);
    // s[a][b] = sum of m_a * r_b over centred pairs.
    Real s[3][3] = {};
    Real squares = 0.0L;
    for (std::size_t i = 0; i < reference.size(); ++i) {
        Real r[3], m[3];
        for (int k = 0; k < 3; ++k) {
            r[k] = reference[i][k] - cr[k];
            m[k] = moving[i][k] - cm[k];
            squares += r[k] * r[k] + m[k] * m[k];
        }
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) s[a][b] += m[a] * r[b];
    }
    // For a unit quaternion q, the product q*n*q is the sum of r dot (rotated m), so the largest
    // eigenvalue is the best overlap that a rotation can reach.
    Real n[4][4] = {{s[0][0] + s[1][1] + s[2][2], s[1][2] - s[2][1], s[2][0] - s[0][2], s[0][1] - s[1][0]},
                    {s[1][2] - s[2][1], s[0][0] - s[1][1] - s[2][2], s[0][1] + s[1][0], s[2][0] + s[0][2]},
                    {s[2][0] - s[0][2], s[0][1] + s[1][0], -s[0][0] + s[1][1] - s[2][2], s[1][2] + s[2][1]},
                    {s[0][1] - s[1][0], s[2][0] + s[0][2], s[1][2] + s[2][1], -s[0][0] - s[1][1] + s[2][2]}};
    Real v[4][4];
    Jacobi(n, v);
    int best = 0;
    for (int k = 1; k < 4; ++k)
        if (n[k][k] > n[best][best]) best = k;
    // The column has unit length up to rounding, so it needs no scaling; q and -q give the same
    // matrix below.
    const Real q0 = v[0][best], q1 = v[1][best], q2 = v[2][best], q3 = v[3][best];
    const Real u[3][3] = {{q0 * q0 + q1 * q1 - q2 * q2 - q3 * q3, 2 * (q1 * q2 - q0 * q3), 2 * (q1 * q3 + q0 * q2)},
                          {2 * (q1 * q2 + q0 * q3), q0 * q0 - q1 * q1 + q2 * q2 - q3 * q3, 2 * (q2 * q3 - q0 * q1)},
                          {2 * (q1 * q3 - q0 * q2), 2 * (q2 * q3 + q0 * q1), q0 * q0 - q1 * q1 - q2 * q2 + q3 * q3}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) fit.rotation(i, j) = static_cast<double>(u[i][j]);
    fit.referenceCentroid = {static_cast<double>(cr[0]), static_cast<double>(cr[1]), static_cast<double>(cr[2])};
    fit.movingCentroid = {static_cast<double>(cm[0]), static_cast<double>(cm[1]), static_cast<double>(cm[2])};
    const Real count = static_cast<Real>(reference.size());
    // For the points (1,0,0) and (-1,0,0) fitted on themselves, squares is 4 and the largest
    // eigenvalue 2, giving 0. Rounding can push such a result just below zero, hence the max.
    fit.msd = std::max(0.0L, (squares - 2.0L * n[best][best]) / count);
    fit.spread = squares / (2.0L * count);
    return fit;
}

long double AchievedMsd(const std::vector<CPoint3d>& reference, const std::vector<CPoint3d>& moving,
                        const CMatrix3x3& rotation, const CPoint3d& translation) {
    Real sum = 0.0L;
    for (std::size_t i = 0; i < reference.size(); ++i) {
        Real shifted[3];
        // The translation comes before the rotation: a quarter turn about z with translation
        // (1,0,0) takes (1,0,0) to (0,2,0), not to (1,1,0).
        for (int k = 0; k < 3; ++k) shifted[k] = static_cast<Real>(moving[i][k]) + translation[k];
        for (int r = 0; r < 3; ++r) {
            Real moved = 0.0L;
            for (int k = 0; k < 3; ++k) moved += static_cast<Real>(rotation(r, k)) * shifted[k];
            const Real d = moved - reference[i][r];
            sum += d * d;
        }
    }
    return sum / static_cast<Real>(reference.size());
}

// Expects a symmetric matrix. Eigenvalues come out in descending order, and row k of vectors, not
// column k, belongs to value k. The signs of the rows are not normalised.
void JacobiEigen(const CMatrix3x3& a, CPoint3d* values, CMatrix3x3* vectors) {
    Real m[3][3], v[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m[i][j] = a(i, j);
    Jacobi(m, v);
    int order[3] = {0, 1, 2};
    // Sorts indices so that values and vectors stay paired: a diagonal of 1, 3, 2 gives the order
    // 1, 2, 0.
    std::sort(order, order + 3, [&](int x, int y) { return m[x][x] > m[y][y]; });
    for (int k = 0; k < 3; ++k) {
        (*values)[k] = static_cast<double>(m[order[k]][order[k]]);
        for (int j = 0; j < 3; ++j) (*vectors)(k, j) = static_cast<double>(v[j][order[k]]);
    }
}

}  // namespace VelkorTest
