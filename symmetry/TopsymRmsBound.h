// Pair moments for the lower bounds of the RMS search: the sums that a
// least-squares fit needs, merged and scaled freely, and the lowest RMS over
// proper rotations and translations that they allow. Coordinates are taken
// relative to a fixed origin per side, so the centring keeps its digits.
#pragma once

#include <limits>

#include <velkor/CPoint3d.h>

namespace Velkor {

struct TOPSYM_RMS_MOMENTS {
    Miravel::CPoint3d referenceSum;
    Miravel::CPoint3d fitSum;
    double products[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};  // sum of r_i * m_j
    double squares = 0.0;                                       // sum of |r|^2 + |m|^2
    double count = 0.0;

    void Reset() { *this = TOPSYM_RMS_MOMENTS(); }
    // Adds the pair weight times.
    void Add(const Miravel::CPoint3d& r, const Miravel::CPoint3d& m, double weight = 1.0) {
        const Miravel::CPoint3d wr = r * weight;
        referenceSum += wr;
        fitSum += m * weight;
        for (int i = 0; i < 3; ++i) {
            products[i][0] += wr[i] * m.x;
            products[i][1] += wr[i] * m.y;
            products[i][2] += wr[i] * m.z;
        }
        squares += weight * (r.SumSquares() + m.SumSquares());
        count += weight;
    }
    TOPSYM_RMS_MOMENTS& operator+=(const TOPSYM_RMS_MOMENTS& o) {
        referenceSum += o.referenceSum;
        fitSum += o.fitSum;
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) products[i][j] += o.products[i][j];
        }
        squares += o.squares;
        count += o.count;
        return *this;
    }
    TOPSYM_RMS_MOMENTS& operator-=(const TOPSYM_RMS_MOMENTS& o) {
        referenceSum -= o.referenceSum;
        fitSum -= o.fitSum;
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) products[i][j] -= o.products[i][j];
        }
        squares -= o.squares;
        count -= o.count;
        return *this;
    }
    // The least sum of squared distances after the best proper rotation and
    // translation (0 without two pairs).
    // The iteration may stop early once the result is at least enough.
    double LeastSquares(double enough = std::numeric_limits<double>::infinity()) const;
};

}  // namespace Velkor
