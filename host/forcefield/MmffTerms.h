// The terms of one molecule's MMFF94 (or MMFF94s) energy as flat arrays of
// atom indices and constants, prepared once and read by the kernel on every
// evaluation. Constants carry their unit factors already.
#pragma once

#include <cstdint>
#include <vector>

namespace VelkorHost {

// The families of terms, as bits: a kernel may evaluate only some of them.
enum MmffTermGroup : unsigned {
    MmffBondGroup = 1u << 0,
    MmffAngleGroup = 1u << 1,
    MmffStretchBendGroup = 1u << 2,
    MmffOopGroup = 1u << 3,
    MmffTorsionGroup = 1u << 4,
    MmffVdwGroup = 1u << 5,
    MmffElectrostaticGroup = 1u << 6,
    MmffAllGroups = (1u << 7) - 1,
};

// Quartic bond stretch: E = kb dr^2 (1 - 2 dr + 7/3 dr^2), dr = r - r0;
// kb includes the 1/2 and the mdyne/Å to kcal/mol factor.
struct MmffBondTerm {
    std::uint32_t i, j;
    double kb, r0;
};

// The angle i-j-k at a bent centre j, with its two terms, which share the
// angle's geometry:
// - cubic bend, theta0 in degrees: E = ka dtheta^2 (1 - 0.006981317 dtheta),
//   ka including the 1/2 and the unit factors for degrees;
// - stretch-bend coupling: E = (kij (rij - r0ij) + kkj (rkj - r0kj)) dtheta,
//   each constant carrying its unit factor.
// A term the angle does not have (or whose family is left out) has zero
// constants.
struct MmffAngleTerm {
    std::uint32_t i, j, k;
    double ka, theta0;
    double kij, kkj, r0ij, r0kj, stretchBendTheta0;
};

// The bend of an angle at a linear centre: E = ka (1 + cos theta).
struct MmffLinearAngleTerm {
    std::uint32_t i, j, k;
    double ka;
};

// The out-of-plane bends at a trivalent centre j with neighbours i, k, l:
// each neighbour in turn out of the plane of the other two (Wilson angle chi
// in degrees), E = koop chi^2, koop including the 1/2 and the unit factors.
struct MmffOopTerm {
    std::uint32_t i, j, k, l;
    double koop;
};

// Three-fold torsion i-j-k-l: E = v1 (1 + cos) + v2 (1 - cos 2phi) +
// v3 (1 + cos 3phi), the halves included.
struct MmffTorsionTerm {
    std::uint32_t i, j, k, l;
    double v1, v2, v3;
};

// Non-bonded pairs (i, j) with i < j, stored as runs of consecutive j for
// one i, so that a run reads coordinates and parameters contiguously. The
// excluded pairs (1-2, 1-3, other fragments) are simply absent.
struct MmffPairRun {
    std::uint32_t i;
    std::uint32_t firstJ;
    std::uint32_t count;
    // Index of the run's first pair in the per-pair arrays.
    std::uint32_t firstPair;
};

struct MmffNonBondedPairs {
    std::vector<MmffPairRun> runs;
    // Per pair: the buffered 14-7 minimum distance R* (as 1/R*) and well
    // depth, zero when the pair has no van der Waals term.
    std::vector<double> inverseRStar;
    std::vector<double> wellDepth;
    // Per pair: 332.0716 qi qj / D, times 0.75 for 1-4 pairs; zero when the
    // pair has no electrostatic term.
    std::vector<double> chargeProduct;
    std::size_t Size() const { return wellDepth.size(); }
};

struct MmffTerms {
    std::size_t atomCount = 0;
    std::vector<MmffBondTerm> bonds;
    std::vector<MmffAngleTerm> angles;
    std::vector<MmffLinearAngleTerm> linearAngles;
    // How many angle bends (bent and linear) and stretch-bends there are.
    std::size_t angleBendCount = 0;
    std::size_t stretchBendCount = 0;
    std::vector<MmffOopTerm> oops;
    std::vector<MmffTorsionTerm> torsions;
    MmffNonBondedPairs pairs;
    // Coulomb over (r + 0.05) when false, over (r + 0.05)^2 when true.
    bool distanceDielectric = false;
};

}  // namespace VelkorHost
