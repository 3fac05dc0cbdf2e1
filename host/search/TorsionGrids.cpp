/*
 * Chooses the angles at which each torsion is tried, and thins them out when their product grows
 * too large. AssignGrids gives each torsion a start, a full circle and a step; CombinationCount
 * multiplies the resulting sizes; CoarsenGrids raises steps along a fixed ladder, and HoldRings
 * pins whole rings when that is not enough. The grids live in the structure's own torsions and are
 * changed in place, while dependent torsions stay out of the product and of the coarsening.
 * RingStepLimits and RingsToHold supply what those two steps need, and current angles must be
 * calculated before grids are assigned or rings held.
 */
#include "TorsionGrids.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include <GraphMol/Atom.h>
#include <GraphMol/RingInfo.h>

namespace VelkorHost {

namespace {

bool Contains(const std::vector<int>& ids, int id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

// Steps that divide the circle, finest first.
const double rungs[] = {15.0, 20.0, 30.0, 45.0, 60.0, 90.0, 120.0, 180.0, 360.0};

}  // namespace

namespace {

// Whether the torsion's bond lies in a ring that shares at least `least`
// bonds with another ring.
bool InRingSharing(const RDKit::ROMol& molecule, const Miravel::ConformerTorsion& torsion, long least) {
    const RDKit::Bond* bond = molecule.getBondBetweenAtoms(static_cast<unsigned int>(torsion.Atom2() - 1),
                                                           static_cast<unsigned int>(torsion.Atom3() - 1));
    const RDKit::RingInfo& rings = *molecule.getRingInfo();
    if (bond == nullptr || !rings.isInitialized()) {
        // A torsion that cannot be placed in a ring counts as neither fused nor bridged.
        return false;
    }
    const std::vector<std::vector<int>>& bondRings = rings.bondRings();
    const auto holds = [](const std::vector<int>& ring, int bond) {
        return std::find(ring.begin(), ring.end(), bond) != ring.end();
    };
    // It is enough that the ring as a whole shares bonds: the torsion's own bond need not be one
    // of them.
    for (const std::vector<int>& ring : bondRings) {
        if (!holds(ring, static_cast<int>(bond->getIdx()))) {
            continue;
        }
        for (const std::vector<int>& other : bondRings) {
            // Compared by address, to leave out the ring itself, which would share all its bonds
            // with itself.
            if (&other != &ring &&
                std::count_if(other.begin(), other.end(), [&ring, &holds](int b) { return holds(ring, b); }) >= least) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

// The two five-membered rings of norbornane share the two bonds of the one-atom bridge, so their
// torsions are bridged. Decalin's rings share a single bond and are not.
bool InBridgedRing(const RDKit::ROMol& molecule, const Miravel::ConformerTorsion& torsion) {
    return InRingSharing(molecule, torsion, 2);
}

// One shared bond is enough, so each bridged ring counts as fused too. Spiro rings, which share an
// atom but no bond, do not.
bool InFusedRing(const RDKit::ROMol& molecule, const Miravel::ConformerTorsion& torsion) {
    return InRingSharing(molecule, torsion, 1);
}

double DefaultStep(const RDKit::ROMol& molecule, const Miravel::ConformerTorsion& torsion, bool inRing) {
    if (inRing) {
        // Twelve values around the circle.
        return 30.0;
    }
    const RDKit::Atom::HybridizationType b =
        molecule.getAtomWithIdx(static_cast<unsigned int>(torsion.Atom2() - 1))->getHybridization();
    const RDKit::Atom::HybridizationType c =
        molecule.getAtomWithIdx(static_cast<unsigned int>(torsion.Atom3() - 1))->getHybridization();
    const auto sp3 = [](RDKit::Atom::HybridizationType h) { return h == RDKit::Atom::SP3; };
    const auto sp2 = [](RDKit::Atom::HybridizationType h) { return h == RDKit::Atom::SP2; };
    if (sp3(b) && sp3(c)) {
        // Three values, as far apart as the staggered positions: a chain that starts at 65 degrees
        // is tried at 65, 185 and 305.
        return 120.0;
    }
    if ((sp3(b) && sp2(c)) || (sp2(b) && sp3(c))) {
        return 60.0;
    }
    // Four values for whatever is left: two sp2 atoms, sp atoms, or a hybridisation that is not
    // set.
    return 90.0;
}

void AssignGrids(const RDKit::ROMol& molecule, Miravel::ConformerStructure& structure,
                 const std::vector<int>& ringTorsions, const GridSteps& steps) {
    for (Miravel::ConformerTorsion& torsion : structure.Torsions()) {
        const bool inRing = Contains(ringTorsions, torsion.Id());
        const bool bridged = inRing && InBridgedRing(molecule, torsion);
        // A step of 0 or less means not chosen. A bridged torsion without its own step falls back
        // to the ring step, and if that is not set either, to the default: with ring 20 and
        // bridged 0 it takes 20.
        const double chosen = !inRing ? steps.chain : bridged && steps.bridged > 0.0 ? steps.bridged : steps.ring;
        const double step = chosen > 0.0 ? chosen : DefaultStep(molecule, torsion, inRing);
        // Ring torsions on multiples of the step, where chairs, boats and
        // envelopes lie whatever shape the input ring has. Fused and
        // bridged rings hold each other's torsions away from those values,
        // and all must close at once: their grids start at the input's
        // shape, which does.
        const bool fromInput = !inRing || InFusedRing(molecule, torsion);
        // From 0 in steps of 60, an unfused ring torsion is tried at 0, 60, 120, 180, 240 and 300,
        // where 300 is the -60 of a chair.
        const double start = fromInput ? torsion.CurrentTorsion() : 0.0;
        torsion.MinTorsion(start);
        torsion.MaxTorsion(start + 360.0);
        torsion.StepTorsion(step);
    }
}

// The step must be above zero. 120 gives 1 + 2 = 3 values and 360 gives 1; a step that does not
// divide the circle works as well, 50 giving 8 values up to 350 past the start.
int GridSize(double step) {
    // As the search counts a whole circle: the value at +360 is left out.
    return 1 + static_cast<int>(359.999999 / step);
}

// A double, because the product soon outgrows integers: fifteen torsions at 15 degrees make 24 to
// the 15th power, about 5e20. With nothing to vary it is 1.
double CombinationCount(const Miravel::ConformerStructure& structure, const std::vector<int>& dependent) {
    double count = 1.0;
    for (const Miravel::ConformerTorsion& torsion : structure.Torsions()) {
        if (!Contains(dependent, torsion.Id())) {
            count *= GridSize(torsion.StepTorsion());
        }
    }
    return count;
}

// The torsions of a six-membered chair or boat lie near multiples of 60 degrees; rings of other
// sizes need values in between.
double ClosingRingStep(unsigned int size) { return size == 6 ? 60.0 : 30.0; }

std::map<int, double> RingStepLimits(const RDKit::ROMol& molecule, const Miravel::ConformerStructure& structure,
                                     const std::vector<int>& ringTorsions) {
    std::map<int, double> limits;
    const RDKit::RingInfo& rings = *molecule.getRingInfo();
    for (const Miravel::ConformerTorsion& torsion : structure.Torsions()) {
        if (!Contains(ringTorsions, torsion.Id())) {
            continue;
        }
        double limit = 360.0;
        const RDKit::Bond* bond = molecule.getBondBetweenAtoms(static_cast<unsigned int>(torsion.Atom2() - 1),
                                                               static_cast<unsigned int>(torsion.Atom3() - 1));
        if (bond != nullptr && rings.isInitialized()) {
            for (const std::vector<int>& ring : rings.bondRings()) {
                if (std::find(ring.begin(), ring.end(), static_cast<int>(bond->getIdx())) != ring.end()) {
                    // The strictest ring decides: a bond shared by a five- and a six-membered ring
                    // gets 30, not 60.
                    limit = std::min(limit, ClosingRingStep(static_cast<unsigned int>(ring.size())));
                }
            }
        }
        // Entered even when no ring lowered the limit from 360, since other functions take the
        // presence of an entry as the mark of a ring torsion.
        limits[torsion.Id()] = limit;
    }
    return limits;
}

namespace {

// The coarsest step a torsion may take in a round of coarsening, or 0 when
// the round leaves it alone: chains up to 120, rings up to their limit,
// chains up to 360 degrees.
double RoundLimit(int round, const Miravel::ConformerTorsion& torsion, const std::map<int, double>& ringLimits) {
    // Limits are looked up by torsion id, and a limit of 0 shuts a torsion out of the round
    // because every rung lies above it.
    const auto ring = ringLimits.find(torsion.Id());
    if (round == 1) {
        return ring == ringLimits.end() ? 0.0 : ring->second;
    }
    if (ring != ringLimits.end()) {
        return 0.0;
    }
    return round == 0 ? 120.0 : 360.0;
}

// The next rung above `step` that a torsion may take when `coarsest` is its
// limit, or 0 when there is none. Ring torsions only take steps that divide
// their limit, so that their grid still holds the limit's values (45 degrees
// would lose the 60-degree chairs).
double NextStep(double step, double coarsest, bool ring) {
    // Starts strictly above the current step, which need not be a rung itself: 50 moves on to 60.
    // The search relies on the rungs being in ascending order.
    for (const double* rung = std::upper_bound(std::begin(rungs), std::end(rungs), step);
         rung != std::end(rungs) && *rung <= coarsest; ++rung) {
        // With a limit of 60, a ring at 30 skips 45 (remainder 15) and goes to 60; with a limit of
        // 30, one at 15 skips 20. The remainders are exact, as these are small whole numbers.
        if (!ring || std::fmod(coarsest, *rung) == 0.0) {
            return *rung;
        }
    }
    return 0.0;
}

// Moves the finest varied grid that the round admits one rung up. Returns
// false when there is none.
bool CoarsenFinest(Miravel::ConformerStructure& structure, const std::vector<int>& dependent,
                   const std::map<int, double>& ringLimits, int round) {
    Miravel::ConformerTorsion* finest = nullptr;
    double finestNext = 0.0;
    for (Miravel::ConformerTorsion& torsion : structure.Torsions()) {
        if (Contains(dependent, torsion.Id())) {
            continue;
        }
        const double next = NextStep(torsion.StepTorsion(), RoundLimit(round, torsion, ringLimits),
                                     ringLimits.count(torsion.Id()) != 0);
        // A tie goes to the torsion that comes first. Taking the finest each time keeps the steps
        // close together instead of spending all the coarsening on one torsion.
        if (next > 0.0 && (finest == nullptr || torsion.StepTorsion() < finest->StepTorsion())) {
            finest = &torsion;
            finestNext = next;
        }
    }
    if (finest == nullptr) {
        return false;
    }
    finest->StepTorsion(finestNext);
    return true;
}

}  // namespace

// For a target of 40, chains at 30 and 60 degrees start with 12 * 6 = 72 combinations; the first
// goes to 45 (48) and then to 60 (36), where it stops. Grids already below the target are left as
// they are. The loops end because each move climbs a ladder of finite length.
bool CoarsenGrids(Miravel::ConformerStructure& structure, const std::vector<int>& dependent,
                  const std::map<int, double>& ringLimits, double target) {
    for (int round = 0; round < 3; ++round) {
        while (CombinationCount(structure, dependent) >= target &&
               CoarsenFinest(structure, dependent, ringLimits, round)) {}
    }
    // On false the grids remain at the coarsest steps the rounds allow, and HoldRings continues
    // from there.
    return CombinationCount(structure, dependent) < target;
}

std::vector<std::vector<int>> RingsToHold(const RDKit::ROMol& molecule, const Miravel::ConformerStructure& structure,
                                          const std::vector<int>& dependent, const std::map<int, double>& ringLimits) {
    const RDKit::RingInfo& rings = *molecule.getRingInfo();
    if (!rings.isInitialized()) {
        return {};
    }
    struct Ring {
        std::vector<int> torsions;
        int shared = 0;
    };
    std::vector<Ring> found;
    for (const std::vector<int>& bonds : rings.bondRings()) {
        Ring ring;
        for (int bond : bonds) {
            // Counts the bonds that also belong to another ring.
            ring.shared += rings.numBondRings(static_cast<unsigned int>(bond)) > 1 ? 1 : 0;
        }
        for (const Miravel::ConformerTorsion& torsion : structure.Torsions()) {
            const RDKit::Bond* bond = molecule.getBondBetweenAtoms(static_cast<unsigned int>(torsion.Atom2() - 1),
                                                                   static_cast<unsigned int>(torsion.Atom3() - 1));
            // A torsion about a shared bond goes into the list of each ring it lies in. Dependent
            // ones are left out, as pinning them would not lower the product.
            if (bond != nullptr && ringLimits.count(torsion.Id()) != 0 && !Contains(dependent, torsion.Id()) &&
                Contains(bonds, static_cast<int>(bond->getIdx()))) {
                ring.torsions.push_back(torsion.Id());
            }
        }
        // A ring with nothing to vary would be counted as held without any gain.
        if (!ring.torsions.empty()) {
            found.push_back(ring);
        }
    }
    // The most entangled rings come first: of three rings fused in a row, the middle one shares
    // two bonds and precedes the outer ones. Larger rings by varied torsions follow next, and
    // remaining ties keep RDKit's order.
    std::stable_sort(found.begin(), found.end(), [](const Ring& a, const Ring& b) {
        return a.shared != b.shared ? a.shared > b.shared : a.torsions.size() > b.torsions.size();
    });
    std::vector<std::vector<int>> order;
    for (const Ring& ring : found) {
        order.push_back(ring.torsions);
    }
    return order;
}

// Returns how many rings were held, 0 if the product was below the target from the start, or -1 if
// holding them all was not enough; the rings stay held in that case.
int HoldRings(Miravel::ConformerStructure& structure, const std::vector<int>& dependent,
              const std::vector<std::vector<int>>& rings, double target) {
    int held = 0;
    for (const std::vector<int>& ring : rings) {
        // Checked before each ring, so that no more rings lose their flexibility than this order
        // requires.
        if (CombinationCount(structure, dependent) < target) {
            break;
        }
        for (int id : ring) {
            // The ids must come from this same structure, as the pointer is used without a test.
            Miravel::ConformerTorsion* torsion = structure.GetTorsion(id);
            // In the input's shape, which closes.
            torsion->MinTorsion(torsion->CurrentTorsion());
            torsion->MaxTorsion(torsion->CurrentTorsion() + 360.0);
            // One value is left: a ring with three varied torsions at 60 degrees falls from 216
            // combinations to 1. No rung lies above 360, so later coarsening passes over it.
            torsion->StepTorsion(360.0);
        }
        ++held;
    }
    // A held torsion shared with another ring shrinks that ring's part of the product too, so the
    // whole product is counted again.
    return CombinationCount(structure, dependent) < target ? held : -1;
}

// Gives "60" when all varied torsions have that step and "30 to 120" when they differ.
std::string DescribeSteps(const Miravel::ConformerStructure& structure, const std::vector<int>& dependent) {
    double finest = 0.0;
    double coarsest = 0.0;
    for (const Miravel::ConformerTorsion& torsion : structure.Torsions()) {
        if (Contains(dependent, torsion.Id())) {
            continue;
        }
        const double step = torsion.StepTorsion();
        // Zero stands for no step seen yet, since real steps are above zero; with no varied
        // torsion the text is "0".
        finest = finest == 0.0 ? step : std::min(finest, step);
        coarsest = std::max(coarsest, step);
    }
    std::ostringstream text;
    text << finest;
    if (coarsest != finest) {
        text << " to " << coarsest;
    }
    return text.str();
}

}  // namespace VelkorHost
