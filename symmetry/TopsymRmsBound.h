// Pair moments for the lower bounds of the RMS search: the sums that a
// least-squares fit needs, merged and scaled freely, and the lowest RMS over
// proper rotations and translations that they allow. Coordinates are taken
// relative to a fixed origin per side, so the centring keeps its digits.
#pragma once

#include "CPoint3d.h"

namespace Velkor {

struct TOPSYM_RMS_MOMENTS {
    Miravel::CPoint3d referenceSum;
    Miravel::CPoint3d fitSum;
    double products[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};  // sum of r_i * m_j
    double squares = 0.0;  // sum of |r|^2 + |m|^2
    double count = 0.0;

    void Reset() { *this = TOPSYM_RMS_MOMENTS(); }
    // Adds the pair weight times.
    void Add(const Miravel::CPoint3d& r, const Miravel::CPoint3d& m, double weight = 1.0);
    TOPSYM_RMS_MOMENTS& operator+=(const TOPSYM_RMS_MOMENTS& other);
    // The least sum of squared distances after the best proper rotation and
    // translation (0 without two pairs).
    double LeastSquares() const;
};

}  // namespace Velkor
