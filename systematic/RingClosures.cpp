// Ring closures: declared by the host, wired into the tree and the levels at
// each preparation.
#include <string>

#include "CSystematicRingClosure.h"
#include <velkor/CException.h>
#include <velkor/CSearchSystematic.h>

namespace Velkor {

// Both checks come before anything is stored, so a throw leaves ringClosures as it was. The ranges
// are centred on the reference structure's geometry at the time of the call, and moving it later
// does not shift them.
void CSearchSystematic::AddRingClosure(int bond, int torsion1, int torsion2, double distanceTolerance,
                                       double angleTolerance) {
    Miravel::ConformerAccess& access = fragmentTree.GetStructure();
    Miravel::BondRef* closureBond = access.GetBond(bond);
    Miravel::TorsionRef* first = access.GetTorsion(torsion1);
    Miravel::TorsionRef* second = access.GetTorsion(torsion2);
    if (closureBond == nullptr) {
        throw Properties::CException(
            "Ring closure bond " + std::to_string(bond) + " is not defined on the reference structure.", 0);
    }
    for (const auto& [torsion, id] : {std::pair{first, torsion1}, std::pair{second, torsion2}}) {
        if (torsion == nullptr) {
            throw Properties::CException(
                "Ring closure torsion " + std::to_string(id) + " is not defined on the reference structure.", 0);
        }
    }

    auto closure = std::make_unique<CSystematicRingClosure>(closureBond, first, second);
    // A bond length of 1.5 with a tolerance of 0.2 gives the range 1.3 to 1.7.
    const double length = closureBond->atom1->atom->Coord().Distance(closureBond->atom2->atom->Coord());
    closure->SetDistanceRange(length - distanceTolerance, length + distanceTolerance);
    // The bounds are plain sums and are not wrapped here: a measured 175 with a tolerance of 10
    // gives 165 to 185.
    const double angle1 = MeasureTorsion(first);
    closure->SetTorsion1Range(angle1 - angleTolerance, angle1 + angleTolerance);
    const double angle2 = MeasureTorsion(second);
    closure->SetTorsion2Range(angle2 - angleTolerance, angle2 + angleTolerance);
    ringClosures.push_back(std::move(closure));
}

void CSearchSystematic::DeleteAllRingClosures() { ringClosures.clear(); }

// Must run once atomFragments is filled and before OrderRingClosures, which finds a closure's
// level by comparing these fragment pointers.
void CSearchSystematic::SetRingClosureFragments() {
    auto fragmentOf = [&](const Miravel::AtomRef* atom) -> Miravel::ConformerFragment* {
        // An atom that has no entry in the map yields null instead of a new entry, as operator[]
        // would create.
        const auto placed = atomFragments.find(atom);
        return placed != atomFragments.end() ? placed->second : nullptr;
    };
    for (const std::unique_ptr<CSystematicRingClosure>& closure : ringClosures) {
        Miravel::ConformerFragment* first = fragmentOf(closure->GetBond()->atom1);
        Miravel::ConformerFragment* second = fragmentOf(closure->GetBond()->atom2);
        closure->SetFragments(first, second);
    }
}

void CSearchSystematic::OrderRingClosures() {
    for (std::size_t index = 0; index < ringClosures.size(); ++index) {
        const CSystematicRingClosure& closure = *ringClosures[index];
        // The last level that moves either end of the closure bond: there
        // every torsion on the ring's path has its value.
        bool placed = false;
        // Counts down without unsigned wrap-around: four levels are visited as 3, 2, 1, 0, and
        // with no levels the body is skipped, so the closure is reported as ignored.
        for (std::size_t level = levels.size(); level-- > 0;) {
            const Miravel::ConformerFragment* moved = levels[level].link.fragment;
            if (moved == closure.GetFragment1() || moved == closure.GetFragment2()) {
                // The level stores a position in ringClosures, so that vector must keep its order
                // for as long as the levels are in use.
                levels[level].ringClosure = static_cast<int>(index);
                placed = true;
                break;
            }
        }
        if (!placed) GetClient()->ReportMessage("Ring closure ignored because its ring contains no variable torsions.");
    }
}

}  // namespace Velkor
