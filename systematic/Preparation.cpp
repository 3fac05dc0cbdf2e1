// Reference structure, preparation and run of the systematic search.
#include "CSystematicRingClosure.h"
#include "CSystematicScreening.h"
#include "ConformerEstimate.h"
#include <velkor/CException.h>
#include <velkor/CSearchSystematic.h>

namespace Velkor {

// The old data is cleared while the tree still views the old records. Only then is the structure
// replaced and the access initialized on it, and the custom torsions come last because they need
// that access.
void CSearchSystematic::SetReferenceStructure(const Miravel::ConformerStructure& reference) {
    ClearReferenceStructure();
    structure.CopyStructure(reference);
    fragmentTree.GetStructure().Initialize(&structure);
    CreateCustomTorsions(fragmentTree.GetStructure());
}

void CSearchSystematic::ClearReferenceStructure() {
    DeleteCustomTorsions(fragmentTree.GetStructure());
    DeleteAllRingClosures();
    atomFragments.clear();
    screening->ClearLevelPairs();
    levels.clear();
    movedTorsions.clear();
    // The fragments hold records of the structure about to be replaced.
    fragmentTree.ClearFragments();
    needsPreparation = true;
    conformerEstimate.reset();
}

void CSearchSystematic::Search() {
    if (fragmentTree.GetStructure().Structure() == nullptr) {
        throw Properties::CException("No structure has been provided.", 0);
    }
    RequireGrids();
    stopRequested = false;
    UpdateFromProperties();
    if (needsPreparation) Prepare();
    // Makes the first report calculate all torsion angles, as nothing is known about the angles
    // stored before this run.
    torsionAnglesCurrent = false;
    rotatedFrom = 0;
    // Level 0 exists here: OrderFragments throws when there are no levels, and needsPreparation
    // turns false only after a complete preparation.
    SearchRecursive(0);
    // Reports the final position, which the reports at every hundredth conformer can miss. Two
    // levels of 3 and 4 values that end on their last ones give 2 * 4 + 3 + 1 = 12.
    ReportProgress();
}

void CSearchSystematic::Prepare() {
    // A preparation that follows a failed one starts from an empty tree.
    fragmentTree.ClearFragments();
    // The closures outlive the fragments just cleared, so their pointers to them must be dropped.
    for (const std::unique_ptr<CSystematicRingClosure>& closure : ringClosures) closure->SetFragments(nullptr, nullptr);
    atomFragments.clear();
    levels.clear();
    movedTorsions.clear();
    screening->ClearLevelPairs();

    BuildFragmentTree();
    // BuildFragmentTree returns quietly for a structure without atoms; the error for it is raised
    // here.
    ValidateStructure();
    SetRingClosureFragments();
    OrderFragments();
    OrderRingClosures();
    screening->SetFragmentTree(&fragmentTree);
    // The atoms of a closure bond are bonded: they must never count as a clash.
    std::vector<const Miravel::BondRef*> closureBonds;
    for (const std::unique_ptr<CSystematicRingClosure>& closure : ringClosures)
        closureBonds.push_back(closure->GetBond());
    screening->SetRingClosureBonds(closureBonds);
    screening->ScreenTorsionValues(fragmentTree.GetAnchor());
    std::vector<Miravel::FragmentLink> links;
    links.reserve(levels.size());
    for (const SearchLevel& level : levels) links.push_back(level.link);
    screening->CreateLevelPairs(links);
    FindMovedTorsions();

    const double estimate = EstimateStericallyAllowedConformers();
    // Stored before the limit check, so the estimate remains available when the check throws.
    conformerEstimate = estimate;
    if (ExceedsConformerLimit(estimate)) throw Properties::CException(ConformerLimitText(estimate), 0);
    // Adding 0.5 rounds to the nearest integer. The conversion must follow the limit check, which
    // keeps out estimates at or above the maximum.
    estimatedConformers = static_cast<int>(estimate + 0.5);
    GetClient()->ReportMessage(AllowedConformersText(estimate));
    // Set last, so that an exception in any earlier step makes the next Search prepare from the
    // start.
    needsPreparation = false;
}

void CSearchSystematic::ValidateStructure() {
    Miravel::ConformerAccess& access = fragmentTree.GetStructure();
    if (access.Atoms().empty()) throw Properties::CException("Structure contains no atoms.", 0);
    if (access.Torsions().empty()) throw Properties::CException("Structure contains no variable torsions.", 0);
    access.Analyze();
    int ringTorsions = 0;
    for (const Miravel::TorsionRef& torsion : access.Torsions()) {
        if (torsion.bond != nullptr && torsion.bond->inRing) ++ringTorsions;
    }
    if (ringTorsions >= 1 && ringClosures.empty()) {
        throw Properties::CException(
            "Structure contains ring torsions but no ring closure bonds.   Ring closure bonds are required to "
            "generate conformations of rings.",
            0);
    }
}

}  // namespace Velkor
