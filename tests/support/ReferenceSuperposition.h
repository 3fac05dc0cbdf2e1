// An independent least-squares superposition for tests: Horn's quaternion
// method with a Jacobi eigen-solve, in long double. Slow and simple; shares
// no code with the library's closed form.
#pragma once

#include <vector>

#include <velkor/CMatrix3x3.h>
#include <velkor/CPoint3d.h>

namespace VelkorTest {

struct ReferenceFit {
    Miravel::CMatrix3x3 rotation;  // maps centred moving points onto centred reference points
    Miravel::CPoint3d referenceCentroid;
    Miravel::CPoint3d movingCentroid;
    long double msd = 0.0L;     // mean squared deviation after the best proper fit
    long double spread = 0.0L;  // mean of |r - cr|^2 and |m - cm|^2 over the pairs
};

// Best proper rotation of moving onto reference (same length, at least one pair).
ReferenceFit FitReference(const std::vector<Miravel::CPoint3d>& reference,
                          const std::vector<Miravel::CPoint3d>& moving);

// Mean squared deviation of the moved points rotation * (m + translation)
// from the reference points, in long double.
long double AchievedMsd(const std::vector<Miravel::CPoint3d>& reference, const std::vector<Miravel::CPoint3d>& moving,
                        const Miravel::CMatrix3x3& rotation, const Miravel::CPoint3d& translation);

// Eigenvalues (descending) and eigenvectors (rows, same order) of a symmetric
// matrix by cyclic Jacobi rotations.
void JacobiEigen(const Miravel::CMatrix3x3& a, Miravel::CPoint3d* values, Miravel::CMatrix3x3* vectors);

}  // namespace VelkorTest
