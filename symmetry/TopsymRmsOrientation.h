// A lower bound of the RMS search that keeps track of orientation: small
// units still undecided (the hydrogens of a CH2 or CH3, the oxygens of a
// carboxylate) can each be matched perfectly by some rotation, but not by
// the one that the rest of the molecule needs. The centroid bound drops
// their spread altogether; this bound charges what the spread costs under
// every rotation near the best one of the rest.
#pragma once

#include <cstddef>
#include <vector>

#include "TopsymRmsBound.h"

namespace Velkor {

// Horn's symmetric 4x4 key matrix: for a unit quaternion q of the rotation
// R, q^T K q is the sum over pairs of r . (R m) about the centroids.
struct TOPSYM_RMS_KEY {
    double k[4][4] = {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};
};

// The key matrix of moments, about their centroids, and the centred sum of
// squares of both sides.
TOPSYM_RMS_KEY TOPSYM_RMS_CentredKey(const TOPSYM_RMS_MOMENTS& moments, double& centredSquares);

// A unit whose every alternative pairs the same atoms among themselves,
// with the key matrix of each alternative about the unit's centroids.
struct TOPSYM_RMS_ORIENTED {
    std::vector<TOPSYM_RMS_KEY> keys;  // one per alternative
    double spread = 0.0;               // centred squares of both sides (the same for every alternative)
    double ceiling = 0.0;              // at least every eigenvalue of the alternatives' keys
    double norm = 0.0;                 // at least the absolute value of each

    void Clear() {
        keys.clear();
        spread = ceiling = norm = 0.0;
    }
    // Adds an alternative's centred pairs; ceiling and norm follow.
    void AddAlternative(const TOPSYM_RMS_MOMENTS& pairs);
};

// A lower bound of the least sum of squares over proper rotations of the
// pairs of `fixed` (the decided pairs, with every undecided unit at its
// centroids) together with the units' pairs in any of their alternatives.
double TOPSYM_RMS_OrientedLeastSquares(const TOPSYM_RMS_MOMENTS& fixed, const TOPSYM_RMS_ORIENTED* const* units,
                                       std::size_t unitCount);

}  // namespace Velkor
