/*
 * Sums the non-bonded pairs run by run. A run fixes atom i and walks consecutive atoms j, so
 * coordinates, parameters and distances are read contiguously and the inner loop can be
 * vectorised. Gradient, dielectric and known distances are template arguments, which settles those
 * choices at compile time; the two entry functions pick the instance. A gradient pass can reuse
 * the distances that an energy pass left for the same coordinates.
 */
#include "MmffPairLoop.h"

#include <cmath>

#include "VectorTargets.h"

namespace VelkorHost {

namespace {

// Buffered 14-7: E = eps (1.07 / (q + 0.07))^7 (1.12 / (q^7 + 0.12) - 2),
// q = r / R*. Buffered Coulomb: E = qq / (r + 0.05), or qq / (r + 0.05)^2
// with the distance-dependent dielectric.
// The energy writes each pair's distance to `distances`; the gradient reads
// it from there when `knownDistances`.
template <bool withGradient, bool distanceDielectric, bool knownDistances>
VELKOR_VECTOR_INLINE double Pairs(const MmffNonBondedPairs& pairs, const AxisArrays& axes, double* distances) {
    const double* inverseRStar = pairs.inverseRStar.data();
    const double* wellDepth = pairs.wellDepth.data();
    const double* chargeProduct = pairs.chargeProduct.data();
    double energy = 0.0;
    for (const MmffPairRun& run : pairs.runs) {
        const double xi = axes.x[run.i];
        const double yi = axes.y[run.i];
        const double zi = axes.z[run.i];
        const double* xj = axes.x + run.firstJ;
        const double* yj = axes.y + run.firstJ;
        const double* zj = axes.z + run.firstJ;
        double* gxj = axes.gx + run.firstJ;
        double* gyj = axes.gy + run.firstJ;
        double* gzj = axes.gz + run.firstJ;
        const double* invRStar = inverseRStar + run.firstPair;
        const double* eps = wellDepth + run.firstPair;
        const double* qq = chargeProduct + run.firstPair;
        double* rj = distances + run.firstPair;
        // Atom i's share gathers in locals that the SIMD reduction can sum. The writes for j go to
        // a different element in each iteration, so they do not collide.
        double gxi = 0.0;
        double gyi = 0.0;
        double gzi = 0.0;
        const std::uint32_t count = run.count;
#pragma omp simd reduction(+ : energy, gxi, gyi, gzi)
        for (std::uint32_t n = 0; n < count; ++n) {
            const double dx = xi - xj[n];
            const double dy = yi - yj[n];
            const double dz = zi - zj[n];
            const double r = knownDistances ? rj[n] : std::sqrt(dx * dx + dy * dy + dz * dz);
            // A gradient pass that takes its own distances does not store them.
            if (!withGradient) rj[n] = r;
            const double q = r * invRStar[n];
            const double q2 = q * q;
            const double q6 = q2 * q2 * q2;
            const double a = q + 0.07;
            const double s = q6 * q + 0.12;
            const double c = r + 0.05;
            // One division gives every reciprocal the pair needs.
            const double sc = s * c;
            const double ac = a * c;
            const double as = a * s;
            const double asc = as * c;
            // With a gradient, r joins the product so that 1/r comes out of the same division. For
            // a = 2, s = 3, c = 4 and r = 5, inverse is 1/120 and rScale 1/24, so invA is 12/24 =
            // 1/2 and asc * inverse is 24/120 = 1/5.
            const double inverse = 1.0 / (withGradient ? asc * r : asc);
            const double rScale = withGradient ? r * inverse : inverse;
            const double invA = sc * rScale;
            const double invS = ac * rScale;
            const double invC = as * rScale;
            const double t = 1.07 * invA;
            const double t2 = t * t;
            const double t7 = t2 * t2 * t2 * t;
            const double coulomb = distanceDielectric ? qq[n] * invC * invC : qq[n] * invC;
            // At r = R*, q is 1, a is 1.07 and s is 1.12, so t7 is 1, the bracket is -1 and the
            // van der Waals part is -eps.
            energy += eps[n] * t7 * (1.12 * invS - 2.0) + coulomb;
            if (withGradient) {
                // The slope by r: invRStar is dq/dr, 14 is 7 * 2 from the seventh power, and 7.84
                // is 7 * 1.12.
                const double vdwSlope =
                    eps[n] * invRStar[n] * t7 * ((14.0 - 7.84 * invS) * invA - 7.84 * q6 * invS * invS);
                const double coulombSlope = (distanceDielectric ? -2.0 : -1.0) * coulomb * invC;
                // The slope divided by r, so that multiplying by dx, dy and dz gives the gradient
                // at i; j takes the opposite.
                const double f = (vdwSlope + coulombSlope) * asc * inverse;
                gxi += f * dx;
                gyi += f * dy;
                gzi += f * dz;
                gxj[n] -= f * dx;
                gyj[n] -= f * dy;
                gzj[n] -= f * dz;
            }
        }
        if (withGradient) {
            // Added rather than assigned, since atom i can also be a j in other runs.
            axes.gx[run.i] += gxi;
            axes.gy[run.i] += gyi;
            axes.gz[run.i] += gzi;
        }
    }
    return energy;
}

}  // namespace

// The gradient arrays of `axes` are neither read nor written here, so they may hold stale values.
VELKOR_VECTOR_TARGETS double PairEnergy(const MmffNonBondedPairs& pairs, bool distanceDielectric,
                                        const AxisArrays& axes, double* distances) {
    return distanceDielectric ? Pairs<false, true, false>(pairs, axes, distances)
                              : Pairs<false, false, false>(pairs, axes, distances);
}

VELKOR_VECTOR_TARGETS double PairEnergyAndGradient(const MmffNonBondedPairs& pairs, bool distanceDielectric,
                                                   const AxisArrays& axes, double* distances, bool knownDistances) {
    if (knownDistances) {
        return distanceDielectric ? Pairs<true, true, true>(pairs, axes, distances)
                                  : Pairs<true, false, true>(pairs, axes, distances);
    }
    return distanceDielectric ? Pairs<true, true, false>(pairs, axes, distances)
                              : Pairs<true, false, false>(pairs, axes, distances);
}

}  // namespace VelkorHost
