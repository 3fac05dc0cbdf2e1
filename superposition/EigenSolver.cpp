#include "EigenSolver.h"

#include <cmath>
#include <utility>

#include <velkor/DiagnosticSink.h>

namespace Velkor {

using Miravel::CMatrix3x3;
using Miravel::CPoint3d;

namespace {

// Absolute tolerance of the polynomial solvers.
constexpr double kPolynomialTolerance = 1e-8;
// Eigenvalues below this count as zero.
constexpr double kZeroEigenvalue = 1e-7;
// The closed form takes each eigenvector from the rows of a - lambda I, with
// lambda a root of the characteristic cubic. The roots carry a rounding error
// of about 1e-14 l0 (far more for close roots), and an eigenvector is off by
// about that error over the gap to the next eigenvalue. The closed form's
// eigenvectors are used when every gap below a nonzero eigenvalue is at least
// kRelativeGap * l0 and the residuals |a v - lambda v| are at most
// kResidualTolerance * l0 (plus the size of an eigenvalue reported as zero);
// other matrices, with close or small eigenvalues, are solved by the
// separated-end method below.
constexpr double kRelativeGap = 1e-8;
constexpr double kResidualTolerance = 1e-12;
constexpr double kOrthonormalTolerance = 1e-12;

bool IsFinite(const CPoint3d& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// Row i of a - lambda * I.
CPoint3d ShiftedRow(const CMatrix3x3& a, int i, double lambda) {
    CPoint3d row = a.Row(i);
    row[i] -= lambda;
    return row;
}

// True when the closed form's eigenvectors can be trusted (see above).
bool AreEigenvectors(const CMatrix3x3& a, const CMatrix3x3& v, const CPoint3d& values) {
    for (int k = 0; k + 1 < 3; ++k) {
        if (values[k] > 0.0 && !(values[k] - values[k + 1] >= kRelativeGap * values.x)) return false;
    }
    const double bound = kResidualTolerance * values.x + 2.0 * kZeroEigenvalue;
    for (int k = 0; k < 3; ++k) {
        const CPoint3d row = v.Row(k);
        if (!IsFinite(row) || std::fabs(row.SumSquares() - 1.0) > kOrthonormalTolerance) {
            return false;
        }
        const CPoint3d residual = a * row - row * values[k];
        if (!(residual.SumSquares() <= bound * bound)) return false;
        const CPoint3d next = v.Row((k + 1) % 3);
        if (std::fabs(row.Dot(next)) > kOrthonormalTolerance) return false;
    }
    return true;
}

// Unit null vector of a - lambda * I for a simple eigenvalue lambda: the
// longest cross product of two of its rows. Zero if all three vanish.
CPoint3d NullVector(const CMatrix3x3& a, double lambda) {
    const CPoint3d r0 = ShiftedRow(a, 0, lambda);
    const CPoint3d r1 = ShiftedRow(a, 1, lambda);
    const CPoint3d r2 = ShiftedRow(a, 2, lambda);
    const CPoint3d candidates[3] = {r0.Cross(r1, false), r0.Cross(r2, false), r1.Cross(r2, false)};
    const CPoint3d* best = &candidates[0];
    for (const CPoint3d& c : candidates) {
        if (c.SumSquares() > best->SumSquares()) best = &c;
    }
    CPoint3d v = *best;
    v.Normalize();
    return v;
}

// A unit vector perpendicular to the unit vector f.
CPoint3d AnyPerpendicular(const CPoint3d& f) {
    CPoint3d u = std::fabs(f.x) > std::fabs(f.y) ? CPoint3d(-f.z, 0.0, f.x) : CPoint3d(0.0, f.z, -f.y);
    u.Normalize();
    return u;
}

// Eigenvalues of the symmetric matrix a, descending, by the trigonometric
// form of the cubic on (a - q I) / p with q the mean eigenvalue and p their
// spread: relative to the spread, so close and small eigenvalues keep their
// digits.
CPoint3d TrigonometricEigenvalues(const CMatrix3x3& a) {
    const double q = (a(0, 0) + a(1, 1) + a(2, 2)) / 3.0;
    CMatrix3x3 b = a;
    for (int i = 0; i < 3; ++i) b(i, i) -= q;
    double squares = 0.0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) squares += b(i, j) * b(i, j);
    const double p = std::sqrt(squares / 6.0);
    if (!(p > 0.0)) return {q, q, q};
    b *= 1.0 / p;
    double halfDet = 0.5 * b.Determinant();
    halfDet = halfDet > 1.0 ? 1.0 : (halfDet < -1.0 ? -1.0 : halfDet);
    const double phi = std::acos(halfDet) / 3.0;
    const double l0 = q + 2.0 * p * std::cos(phi);
    const double l2 = q + 2.0 * p * std::cos(phi + 2.0943951023931953);
    return {l0, 3.0 * q - l0 - l2, l2};
}

// Sorts the values descending with their rows, keeping the rows right-handed.
void SortDescending(CMatrix3x3* v, CPoint3d* values) {
    for (int i = 0; i < 3; ++i) {
        for (int j = i + 1; j < 3; ++j) {
            if ((*values)[j] > (*values)[i]) {
                std::swap((*values)[i], (*values)[j]);
                const CPoint3d row = v->Row(i);
                v->SetRow(i, v->Row(j));
                v->SetRow(j, row * -1.0);
            }
        }
    }
}

// Eigenvalues and eigenvectors when the closed form is not accurate enough
// (eigenvalues small or close together). The eigenvector of the better
// separated end of the spectrum is well defined; the other two are those of
// the 2x2 problem in the plane perpendicular to it. The eigenvalues are the
// Rayleigh quotients of the vectors found, accurate to the rounding of a.
void SeparatedEndEigenSystem(const CMatrix3x3& a, CMatrix3x3* v, CPoint3d* values) {
    const CPoint3d l = TrigonometricEigenvalues(a);
    v->SetIdentity();
    if (l.x - l.z > 0.0) {
        const bool topSeparated = l.x - l.y >= l.y - l.z;
        const CPoint3d end = NullVector(a, topSeparated ? l.x : l.z);
        if (end.SumSquares() > 0.0) {
            const CPoint3d u = AnyPerpendicular(end);
            const CPoint3d w = end.Cross(u, true);
            const CPoint3d au = a * u;
            const CPoint3d aw = a * w;
            const double half = 0.5 * (u.Dot(au) - w.Dot(aw));
            const double off = 0.5 * (u.Dot(aw) + w.Dot(au));
            const double root = std::sqrt(half * half + off * off);
            // Eigenvector of the larger eigenvalue of the 2x2 problem.
            CPoint3d larger = half >= 0.0 ? u * (root + half) + w * off : u * off + w * (root - half);
            if (larger.SumSquares() == 0.0) larger = u;  // isotropic in the plane
            larger.Normalize();
            if (topSeparated) {
                v->SetRow(0, end);
                v->SetRow(1, larger);
                v->SetRow(2, end.Cross(larger, true));
            } else {
                v->SetRow(0, larger);
                v->SetRow(1, end.Cross(larger, true));
                v->SetRow(2, end);
            }
        }
    }
    for (int k = 0; k < 3; ++k) (*values)[k] = v->Row(k).Dot(a * v->Row(k));
    SortDescending(v, values);
    for (int k = 0; k < 3; ++k) {
        if ((*values)[k] < kZeroEigenvalue) (*values)[k] = 0.0;
    }
}

// The eigenvectors of the closed form from the rows of a - lambda * I, for
// the nonZero leading eigenvalues that were not reported as zero.
void ClosedFormEigenvectors(const CMatrix3x3& a, const CPoint3d& values, int nonZero, CMatrix3x3* v) {
    const int r = nonZero < 2 ? nonZero : 2;
    const double tol = values.x * kZeroEigenvalue;
    bool degenerate = false;
    for (int i = 0; i < r; ++i) {
        const double lambda = values[i];
        const CPoint3d r0 = ShiftedRow(a, 0, lambda);
        const CPoint3d r1 = ShiftedRow(a, 1, lambda);
        const CPoint3d r2 = ShiftedRow(a, 2, lambda);
        CPoint3d e = r0.Cross(r1, false);
        if (!(e.SumSquares() >= tol * tol)) {
            e = r0.Cross(r2, false);
            if (!(e.SumSquares() >= tol * tol)) {
                degenerate = true;
                if (std::fabs(r0.x) < tol) {
                    e = {1.0, 0.0, 0.0};
                } else if (std::fabs(r0.y) < tol) {
                    e = {0.0, 1.0, 0.0};
                } else if (std::fabs(r0.z) < tol) {
                    e = {0.0, 0.0, 1.0};
                } else {
                    e = {-r0.y, r0.x, 0.0};
                }
            }
        }
        e.Normalize();
        v->SetRow(i, e);
    }
    if (r == 1) {
        if (degenerate) {
            CPoint3d normal = ShiftedRow(a, 0, values.x);
            normal.Normalize();
            v->SetRow(2, normal);
            v->SetRow(1, normal.Cross(v->Row(0), true));
            return;
        }
        CompletePerpendicular(v);
    } else {
        // Rows 0 and 1 come from separate cross products: make them exactly
        // perpendicular, or a rotation built on them is not orthonormal.
        const CPoint3d row0 = v->Row(0);
        CPoint3d row1 = v->Row(1);
        row1 -= row0 * row0.Dot(row1);
        row1.Normalize();
        v->SetRow(1, row1);
    }
    v->SetRow(2, v->Row(0).Cross(v->Row(1), true));
}

}  // namespace

double CubeRoot(double x) {
    constexpr double third = 0.3333333333333333;
    if (!(x < 0.0)) return std::pow(x, third);
    return -std::pow(-x, third);
}

bool SolveQuadratic(double a, double b, double c, int* count, double roots[2]) {
    const double eps = kPolynomialTolerance;
    *count = 0;
    if (std::fabs(a) < eps) {
        if (!(std::fabs(b) < eps)) {
            roots[0] = -c / b;
            *count = 1;
        }
        return true;
    }
    if (std::fabs(c) < eps) {
        roots[0] = -b / a;
        roots[1] = 0.0;
        *count = 2;
        return true;
    }
    const double d = b * b - c * (4.0 * a);
    if (std::fabs(d) < eps || d == 0.0) {
        roots[0] = (-0.5 * b) / a;
        *count = 1;
    } else if (d > 0.0) {
        const double s = std::sqrt(d);
        roots[0] = (s - b) / (2.0 * a);
        roots[1] = (-b - s) / (2.0 * a);
        *count = 2;
    }
    return true;
}

bool SolveCubic(double c0, double c1, double c2, double c3, int* count, double roots[3]) {
    const double eps = kPolynomialTolerance;
    *count = 0;
    if (std::fabs(c0) < eps) return SolveQuadratic(c1, c2, c3, count, roots);
    if (std::fabs(c3) < eps) {
        SolveQuadratic(c0, c1, c2, count, roots);
        roots[(*count)++] = 0.0;
        return true;
    }
    const double a = c1 / c0;
    const double b = c2 / c0;
    const double c = c3 / c0;
    const double p = (3.0 * b - a * a) / 3.0;
    const double q = (2.0 * a * a * a - 9.0 * a * b + 27.0 * c) / 27.0;
    const double delta = p * p * p / 27.0 + q * q / 4.0;
    if (std::fabs(delta) < eps || delta == 0.0) {
        const double u = CubeRoot(-q / 2.0);
        roots[0] = 2.0 * u;
        roots[1] = -u;
        *count = 2;
    } else if (delta > 0.0) {
        const double s = std::sqrt(delta);
        roots[0] = CubeRoot(s - q / 2.0) + CubeRoot(-q / 2.0 - s);
        *count = 1;
    } else {
        if (p > 0.0) return false;
        // Rounding can push the quotient just past +-1 when two roots
        // coincide; acos would then give NaN.
        double cosine = (-q / 2.0) / std::sqrt(-p * p * p / 27.0);
        cosine = cosine > 1.0 ? 1.0 : (cosine < -1.0 ? -1.0 : cosine);
        const double phi = std::acos(cosine);
        const double m = 2.0 * std::sqrt(-p / 3.0);
        roots[0] = m * std::cos(phi / 3.0);
        roots[1] = m * std::cos(phi / 3.0 + 2.0943951023931953);
        roots[2] = m * std::cos(phi / 3.0 + 4.1887902047863905);
        *count = 3;
    }
    for (int i = 0; i < *count; ++i) roots[i] -= a / 3.0;
    return true;
}

void CompletePerpendicular(CMatrix3x3* m) {
    const CPoint3d row0 = m->Row(0);
    m->SetRow(1, CPoint3d::zero);
    m->SetRow(2, CPoint3d::zero);
    for (int k = 0; k < 3; ++k) {
        if (row0[k] == 0.0) {
            (*m)(1, k) = 1.0;
            return;
        }
    }
    CPoint3d row1(-row0.y, row0.x, 0.0);
    row1.Normalize();
    m->SetRow(1, row1);
}

void SolveEigenSystem(CMatrix3x3 a, CMatrix3x3* vectors, CPoint3d* values) {
    const double c1 = -(a(0, 0) + a(1, 1) + a(2, 2));
    const double c2 = a(0, 0) * a(1, 1) + a(0, 0) * a(2, 2) + a(1, 1) * a(2, 2) - a(0, 1) * a(1, 0) -
                      a(0, 2) * a(2, 0) - a(1, 2) * a(2, 1);
    const double c3 = -a.Determinant();

    *values = CPoint3d::zero;
    double roots[3] = {0.0, 0.0, 0.0};
    int n = 0;
    if (!SolveCubic(1.0, c1, c2, c3, &n, roots) || n == 0) {
        WriteDiagnostic("Error: in cubic roots determination");
        return;
    }
    if (n == 1) {
        // A symmetric matrix has three real eigenvalues: a single root means
        // rounding made the discriminant positive where two roots (nearly)
        // coincide. They are the roots of the deflated quadratic.
        const double b = c1 + roots[0];
        const double c = c2 + roots[0] * b;
        const double d = b * b - 4.0 * c;
        const double s = d > 0.0 ? std::sqrt(d) : 0.0;
        roots[1] = 0.5 * (s - b);
        roots[2] = 0.5 * (-b - s);
        n = 3;
    }
    for (int i = 0; i < n; ++i) {
        for (int j = i + 1; j < n; ++j) {
            if (roots[j] > roots[i]) std::swap(roots[i], roots[j]);
        }
    }
    CPoint3d l(roots[0], n > 1 ? roots[1] : 0.0, n > 2 ? roots[2] : 0.0);
    int zeroed = 0;
    for (int k = 0; k < 3; ++k) {
        if (l[k] < kZeroEigenvalue) {
            l[k] = 0.0;
            if (k < n) ++zeroed;
        }
    }
    if (n == 2) {
        // Two distinct roots: the repeated one is the one that makes the
        // three add up to the trace.
        const double trace = -c1;
        const bool lowerRepeated = std::fabs(l.x + 2.0 * l.y - trace) < std::fabs(2.0 * l.x + l.y - trace);
        l = lowerRepeated ? CPoint3d(l.x, l.y, l.y) : CPoint3d(l.x, l.x, l.y);
    } else if (n == 1) {
        l = CPoint3d(l.x, l.x, l.x);
    }
    *values = l;
    if (vectors == nullptr) return;
    if (n == 1 || zeroed == n) {
        vectors->SetIdentity();
        return;
    }
    ClosedFormEigenvectors(a, l, n - zeroed, vectors);
    if (!AreEigenvectors(a, *vectors, l)) SeparatedEndEigenSystem(a, vectors, values);
}

}  // namespace Velkor
