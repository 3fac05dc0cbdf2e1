#include "MmffPairLoop.h"

#include <cmath>

// On x86-64 the loop is also built for AVX2 (four pairs per instruction
// instead of two), picked at load time where the processor has it.
#if defined(__x86_64__) && defined(__GNUC__)
#define VELKOR_PAIR_LOOP_TARGETS __attribute__((target_clones("avx2", "default")))
#define VELKOR_PAIR_LOOP_INLINE __attribute__((always_inline)) inline
#else
#define VELKOR_PAIR_LOOP_TARGETS
#define VELKOR_PAIR_LOOP_INLINE inline
#endif

namespace VelkorHost {

namespace {

// Buffered 14-7: E = eps (1.07 / (q + 0.07))^7 (1.12 / (q^7 + 0.12) - 2),
// q = r / R*. Buffered Coulomb: E = qq / (r + 0.05), or qq / (r + 0.05)^2
// with the distance-dependent dielectric.
template <bool withGradient, bool distanceDielectric>
VELKOR_PAIR_LOOP_INLINE double Pairs(const MmffNonBondedPairs& pairs, const AxisArrays& axes) {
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
        double gxi = 0.0;
        double gyi = 0.0;
        double gzi = 0.0;
        const std::uint32_t count = run.count;
#pragma omp simd reduction(+ : energy, gxi, gyi, gzi)
        for (std::uint32_t n = 0; n < count; ++n) {
            const double dx = xi - xj[n];
            const double dy = yi - yj[n];
            const double dz = zi - zj[n];
            const double r = std::sqrt(dx * dx + dy * dy + dz * dz);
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
            const double inverse = 1.0 / (withGradient ? asc * r : asc);
            const double rScale = withGradient ? r * inverse : inverse;
            const double invA = sc * rScale;
            const double invS = ac * rScale;
            const double invC = as * rScale;
            const double t = 1.07 * invA;
            const double t2 = t * t;
            const double t7 = t2 * t2 * t2 * t;
            const double coulomb = distanceDielectric ? qq[n] * invC * invC : qq[n] * invC;
            energy += eps[n] * t7 * (1.12 * invS - 2.0) + coulomb;
            if (withGradient) {
                const double vdwSlope =
                    eps[n] * invRStar[n] * t7 * ((14.0 - 7.84 * invS) * invA - 7.84 * q6 * invS * invS);
                const double coulombSlope = (distanceDielectric ? -2.0 : -1.0) * coulomb * invC;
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
            axes.gx[run.i] += gxi;
            axes.gy[run.i] += gyi;
            axes.gz[run.i] += gzi;
        }
    }
    return energy;
}

}  // namespace

VELKOR_PAIR_LOOP_TARGETS double PairEnergy(const MmffNonBondedPairs& pairs, bool distanceDielectric,
                                           const AxisArrays& axes) {
    return distanceDielectric ? Pairs<false, true>(pairs, axes) : Pairs<false, false>(pairs, axes);
}

VELKOR_PAIR_LOOP_TARGETS double PairEnergyAndGradient(const MmffNonBondedPairs& pairs, bool distanceDielectric,
                                                      const AxisArrays& axes) {
    return distanceDielectric ? Pairs<true, true>(pairs, axes) : Pairs<true, false>(pairs, axes);
}

}  // namespace VelkorHost
