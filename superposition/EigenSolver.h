// Closed-form eigen-system of a symmetric 3x3 matrix, with the polynomial
// helpers it is built on. No state, no iteration, no allocation.
#pragma once

#include <velkor/CMatrix3x3.h>
#include <velkor/CPoint3d.h>

namespace Velkor {

// Eigenvalues of the symmetric matrix a into *values in descending order and,
// unless vectors is null, the unit eigenvectors into the rows of *vectors
// (row k belongs to value k; rows are orthonormal and right-handed).
// Eigenvalues below 1e-7 are reported as 0.0. If the characteristic cubic
// cannot be solved, a line goes to standard output, *values is zero and
// *vectors is left as it was.
void SolveEigenSystem(Miravel::CMatrix3x3 a, Miravel::CMatrix3x3* vectors, Miravel::CPoint3d* values);

// Real roots of c0*x^3 + c1*x^2 + c2*x + c3 into roots[0..*count). Absolute
// tolerance 1e-8 on the coefficients and the discriminant. False when the
// roots could not be determined (*count is then 0).
bool SolveCubic(double c0, double c1, double c2, double c3, int* count, double roots[3]);

// Real roots of a*x^2 + b*x + c into roots[0..*count); a double root is
// reported once. Always true.
bool SolveQuadratic(double a, double b, double c, int* count, double roots[2]);

// The real cube root.
double CubeRoot(double x);

// Row 0 of *m is a unit vector; rows 1 and 2 are replaced: row 1 by a unit
// vector perpendicular to it, row 2 by zero.
void CompletePerpendicular(Miravel::CMatrix3x3* m);

}  // namespace Velkor
