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

// The non-bonded energy; with `withGradient`, its gradient is added to the
// gradient arrays.
double PairEnergy(const MmffNonBondedPairs& pairs, bool distanceDielectric, const AxisArrays& axes);
double PairEnergyAndGradient(const MmffNonBondedPairs& pairs, bool distanceDielectric, const AxisArrays& axes);

}  // namespace VelkorHost
