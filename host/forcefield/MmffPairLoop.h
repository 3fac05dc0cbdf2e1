// The non-bonded half of the MMFF94 kernel: buffered 14-7 van der Waals and
// buffered Coulomb over the pair runs, in one loop.
#pragma once

#include "MmffTerms.h"

namespace VelkorHost {

// Coordinates and gradient by axis, N values each.
struct AxisArrays {
    const double* x;
    const double* y;
    const double* z;
    double* gx;
    double* gy;
    double* gz;
};

// The non-bonded energy; it writes each pair's distance to `distances` (one
// per pair).
double PairEnergy(const MmffNonBondedPairs& pairs, bool distanceDielectric, const AxisArrays& axes, double* distances);
// The same with its gradient added to the gradient arrays; when
// `knownDistances`, `distances` holds the pairs' distances at these
// coordinates (from PairEnergy there) and they are not taken again.
double PairEnergyAndGradient(const MmffNonBondedPairs& pairs, bool distanceDielectric, const AxisArrays& axes,
                             double* distances, bool knownDistances);

}  // namespace VelkorHost
