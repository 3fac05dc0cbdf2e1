/*
 * Compares two molecules by the lowest RMS deviation over their largest common substructure. Both
 * are reduced to bare graphs, RDKit's FMCS gives the shared query, and that query is matched back
 * into each graph to list its placements. Pairs of placements within the limits are then measured,
 * fitted or in place, and the best pair is translated back to the molecules' own atom indices.
 */
#include "CommonSubstructureFit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <GraphMol/Conformer.h>
#include <GraphMol/FMCS/FMCS.h>
#include <GraphMol/Substruct/SubstructMatch.h>

#include "MoleculeMatching.h"
#include <velkor/CKabschFit.h>

namespace VelkorHost {

namespace {

// Beyond these the placements are not all tried: a substructure with that
// much symmetry is a rare case, and the first of them are still compared.
constexpr unsigned int kReferencePlacements = 1000;
// Larger than the reference's limit because the probe's placements also count the symmetric orders
// of the same atoms.
constexpr unsigned int kProbePlacements = 100000;
// And at most this many pairs of placements, a few seconds of fits.
constexpr std::size_t kPlacementPairs = 10000000;

std::vector<Miravel::CPoint3d> PositionsOf(const RDKit::ROMol& molecule, const BareGraph& bare, bool probe) {
    const RDKit::Conformer& conformer = FindConformer(molecule);
    std::vector<Miravel::CPoint3d> positions;
    positions.reserve(bare.original.size());
    // The result is indexed by graph atom, as the matches are; bare.original leads from there to
    // the molecule's atom.
    for (const unsigned int index : bare.original) {
        positions.push_back(probe ? FiniteProbePosition(conformer.getAtomPos(index), index)
                                  : FinitePosition(conformer.getAtomPos(index), index));
    }
    return positions;
}

std::vector<RDKit::MatchVectType> Placements(const RDKit::ROMol& graph, const RDKit::ROMol& query, bool unique,
                                             unsigned int most) {
    RDKit::SubstructMatchParameters parameters;
    parameters.uniquify = unique;
    parameters.maxMatches = most;
    return RDKit::SubstructMatch(graph, query, parameters);
}

}  // namespace

CommonSubstructureFit FitOnCommonSubstructure(const RDKit::ROMol& reference, const RDKit::ROMol& probe, bool hydrogens,
                                              bool inPlace, unsigned int timeoutSeconds) {
    const BareGraph fixed = BuildGraph(reference, hydrogens);
    const BareGraph moving = BuildGraph(probe, hydrogens);
    const std::vector<Miravel::CPoint3d> fixedPositions = PositionsOf(reference, fixed, false);
    const std::vector<Miravel::CPoint3d> movingPositions = PositionsOf(probe, moving, true);

    RDKit::MCSParameters parameters;
    parameters.Timeout = timeoutSeconds;
    // Elements must agree, but bond orders, valences and ring membership need not, so part of a
    // ring in one molecule can match a chain in the other.
    parameters.AtomTyper = RDKit::MCSAtomCompareElements;
    parameters.BondTyper = RDKit::MCSBondCompareAny;
    parameters.AtomCompareParameters.MatchValences = false;
    parameters.AtomCompareParameters.RingMatchesRingOnly = false;
    parameters.BondCompareParameters.RingMatchesRingOnly = false;
    parameters.BondCompareParameters.CompleteRingsOnly = false;
    const std::vector<RDKit::ROMOL_SPTR> pair = {boost::make_shared<RDKit::ROMol>(fixed.graph),
                                                 boost::make_shared<RDKit::ROMol>(moving.graph)};
    const RDKit::MCSResult common = RDKit::findMCS(pair, &parameters);
    // A search cut short may have found less than the largest substructure, so its result is
    // refused rather than measured.
    if (common.Canceled) {
        throw std::runtime_error("the search for the largest common substructure took more than " +
                                 std::to_string(timeoutSeconds) + " s");
    }
    if (!common.QueryMol || common.NumAtoms < 3) {
        throw std::runtime_error("the molecules have " + std::to_string(common.NumAtoms) +
                                 " atoms in common; an RMS deviation needs at least 3");
    }
    // The reference needs one placement per set of atoms, the probe every order: reordering both
    // sides alike would repeat the same pairs. For two six-membered carbon rings that is 1 x 12
    // placements instead of 12 x 12.
    const std::vector<RDKit::MatchVectType> inReference =
        Placements(fixed.graph, *common.QueryMol, true, kReferencePlacements);
    const std::vector<RDKit::MatchVectType> inProbe =
        Placements(moving.graph, *common.QueryMol, false, kProbePlacements);
    if (inReference.empty() || inProbe.empty()) {
        throw std::runtime_error("the common substructure was not found again in both molecules");
    }

    CommonSubstructureFit best;
    best.result.rms = std::numeric_limits<double>::infinity();
    const RDKit::MatchVectType* bestReference = nullptr;
    const RDKit::MatchVectType* bestProbe = nullptr;
    // With 100000 probe placements there is room for 100 reference placements, with 12 for 833333;
    // the number actually found limits it further.
    const std::size_t references =
        std::min(inReference.size(), std::max<std::size_t>(1, kPlacementPairs / inProbe.size()));
    Velkor::CKabschAccumulator fit;
    for (std::size_t placement = 0; placement < references; ++placement) {
        const RDKit::MatchVectType& r = inReference[placement];
        for (const RDKit::MatchVectType& p : inProbe) {
            AlignResult result;
            if (inPlace) {
                double squares = 0.0;
                for (std::size_t k = 0; k < r.size(); ++k) {
                    // Entry k of both matches belongs to the same query atom, so the second
                    // members are the atoms to pair.
                    squares += fixedPositions[static_cast<std::size_t>(r[k].second)].Distance2(
                        movingPositions[static_cast<std::size_t>(p[k].second)]);
                }
                result.rms = std::sqrt(squares / static_cast<double>(r.size()));
            } else {
                // The accumulator is shared by all pairs, so the sums of the previous one must go
                // first.
                fit.ResetCalculation();
                for (std::size_t k = 0; k < r.size(); ++k) {
                    fit.SumAtomAlign(fixedPositions[static_cast<std::size_t>(r[k].second)],
                                     movingPositions[static_cast<std::size_t>(p[k].second)]);
                }
                fit.Calculate(result.rms, result.rotation, result.translation);
            }
            if (result.rms < best.result.rms) {
                best.result = result;
                bestReference = &r;
                bestProbe = &p;
            }
        }
    }
    // NaN never compares lower, so when no pair gives a finite value the infinity is still here
    // and the two pointers are null; this check must come before they are read.
    if (!std::isfinite(best.result.rms)) {
        throw std::runtime_error("the alignment gave an RMS deviation that is not a finite number");
    }
    for (std::size_t k = 0; k < bestReference->size(); ++k) {
        best.mapping.emplace_back(moving.original[static_cast<std::size_t>((*bestProbe)[k].second)],
                                  fixed.original[static_cast<std::size_t>((*bestReference)[k].second)]);
    }
    return best;
}

}  // namespace VelkorHost
