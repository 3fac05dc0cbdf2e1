// The systematic search object: construction, properties and copying.
#include <velkor/CSearchSystematic.h>

#include <map>

#include "CSystematicRingClosure.h"
#include "CSystematicScreening.h"
#include "CSystematicTorsion.h"
#include "PropertyBuilders.h"

namespace Velkor {

using Miravel::ConformerAccess;
using Miravel::ConformerFragment;

const std::string CSearchSystematic::PropScaleVdw = "vdW radii scale factor";
const std::string CSearchSystematic::PropScaleVicinal = "vicinal radii scale factor";
const std::string CSearchSystematic::PropScaleHBond = "H-bond scale factor";
const std::string CSearchSystematic::PropPerturb = "perturb from";
const std::string CSearchSystematic::PropAnchorAtom = "anchor atom ID";

// The screening is created in the initializer list, before the body runs, because CreateProperties
// reads its default scale factors from it.
CSearchSystematic::CSearchSystematic() : screening(std::make_unique<CSystematicScreening>()) { CreateProperties(); }

// Plain values are copied and the screening is cloned, so the two searches never share one.
// Whatever points into a structure is left to CopyReferenceFrom, which needs our own structure and
// screening in place. torsionAnglesCurrent and rotatedFrom are not copied, since Search sets both
// before it enumerates.
CSearchSystematic::CSearchSystematic(const CSearchSystematic& other)
    : IConformerSearch(other),
      structure(other.structure),
      needsPreparation(other.needsPreparation),
      stopRequested(other.stopRequested),
      properties(other.properties),
      perturbMode(other.perturbMode),
      screening(std::make_unique<CSystematicScreening>(*other.screening)),
      estimatedConformers(other.estimatedConformers),
      reportedConformers(other.reportedConformers),
      conformerEstimate(other.conformerEstimate) {
    CopyReferenceFrom(other);
}

CSearchSystematic& CSearchSystematic::operator=(const CSearchSystematic& other) {
    // Without this test, clearing our own reference data would also empty the source that is about
    // to be copied.
    if (this == &other) return *this;
    // CopyReferenceFrom appends to the closures, levels and moved torsions, so the old ones must
    // be gone first. Clearing also has to happen while the tree still views the old structure.
    ClearReferenceStructure();
    IConformerSearch::operator=(other);
    structure = other.structure;
    // Clearing has just set this to true. Taking the source's value lets a copy of a prepared
    // search run without preparing again.
    needsPreparation = other.needsPreparation;
    stopRequested = other.stopRequested;
    properties = other.properties;
    perturbMode = other.perturbMode;
    *screening = *other.screening;
    estimatedConformers = other.estimatedConformers;
    reportedConformers = other.reportedConformers;
    conformerEstimate = other.conformerEstimate;
    CopyReferenceFrom(other);
    return *this;
}

CSearchSystematic::~CSearchSystematic() { ClearReferenceStructure(); }

const Properties::IProperties* CSearchSystematic::GetProperties() const { return &properties; }

Properties::IProperties* CSearchSystematic::GetProperties() { return &properties; }

void CSearchSystematic::CreateProperties() {
    double vdw = 0.0;
    double vicinal = 0.0;
    double hbond = 0.0;
    screening->GetScaleFactors(vdw, vicinal, hbond);
    properties.AddProperty(DoubleProperty(PropScaleVdw, vdw));
    properties.AddProperty(DoubleProperty(PropScaleVicinal, vicinal));
    properties.AddProperty(DoubleProperty(PropScaleHBond, hbond));
    properties.AddProperty(EnumProperty(
        PropPerturb,
        {{PerturbReference, "perturb reference"}, {PerturbOptimizedConformer, "perturb optimized conformer"}},
        perturbMode));
    properties.AddProperty(IntegerProperty(PropAnchorAtom, -1));
}

// Search calls this before Prepare, so the screening works with the current scale factors. The
// anchor atom is not read here but in OrderFragments, during preparation.
void CSearchSystematic::UpdateFromProperties() {
    const double vdw = properties.GetProperty(PropScaleVdw).Double();
    const double vicinal = properties.GetProperty(PropScaleVicinal).Double();
    const double hbond = properties.GetProperty(PropScaleHBond).Double();
    screening->SetScaleFactors(vdw, vicinal, hbond);
    perturbMode = properties.GetProperty(PropPerturb).Enum();
}

// Rebuilds on our own records everything that points into the source's structure, translating each
// pointer by its position. The structure and the screening must already be copied and the
// containers empty.
void CSearchSystematic::CopyReferenceFrom(const CSearchSystematic& other) {
    // The copied tree mirrors the source's fragments, links and anchor but
    // still views the source's structure until it is rebound onto ours.
    fragmentTree = other.fragmentTree;
    const ConformerAccess& source = other.fragmentTree.GetStructure();
    if (source.Structure() == nullptr) return;
    fragmentTree.Rebind(structure);
    ConformerAccess& access = fragmentTree.GetStructure();
    // Positions are matched between both record lists below, so ours must be analyzed whenever the
    // source's is.
    if (source.IsAnalyzed() && !access.IsAnalyzed()) access.Analyze();

    // Records and fragments correspond by position.
    auto atomOf = [&](const Miravel::AtomRef* atom) {
        return &access.Atoms()[static_cast<std::size_t>(source.IndexOf(atom))];
    };
    auto bondOf = [&](const Miravel::BondRef* bond) {
        // The pointer difference is the record's index: a pointer to the source's Bonds()[3] gives
        // 3 and so our Bonds()[3]. It holds only for pointers into that very vector; torsions
        // below work the same way.
        return &access.Bonds()[static_cast<std::size_t>(bond - source.Bonds().data())];
    };
    auto torsionOf = [&](const Miravel::TorsionRef* torsion) {
        return &access.Torsions()[static_cast<std::size_t>(torsion - source.Torsions().data())];
    };
    // The tree hands its fragments out read-only; they are ours to point at.
    std::map<const ConformerFragment*, ConformerFragment*> fragments;
    for (std::size_t i = 0; i < other.fragmentTree.Fragments().size(); ++i) {
        fragments[&other.fragmentTree.Fragments()[i]] = const_cast<ConformerFragment*>(&fragmentTree.Fragments()[i]);
    }
    // A null or unknown fragment gives null, so closures whose fragments have not been set yet are
    // copied in that state.
    auto fragmentOf = [&](const ConformerFragment* fragment) -> ConformerFragment* {
        const auto found = fragments.find(fragment);
        return found != fragments.end() ? found->second : nullptr;
    };

    // Grids: copies of the source's, hung on our own records only.
    for (Miravel::TorsionRef& torsion : access.Torsions()) torsion.customTorsion = nullptr;
    const std::vector<Miravel::TorsionRef>& sourceTorsions = source.Torsions();
    grids.reserve(sourceTorsions.size());
    for (std::size_t i = 0; i < sourceTorsions.size(); ++i) {
        if (const CSystematicTorsion* grid = GridOf(&sourceTorsions[i])) {
            grids.push_back(std::make_unique<CSystematicTorsion>(*grid));
            // The torsion record holds a plain pointer while grids owns the object. The grid lives
            // on the heap, so its address stays the same even if the vector moves its elements.
            access.Torsions()[i].customTorsion = grids.back().get();
        }
    }

    for (const std::unique_ptr<CSystematicRingClosure>& closure : other.ringClosures) {
        auto copy = std::make_unique<CSystematicRingClosure>(
            *closure, bondOf(closure->GetBond()), torsionOf(closure->GetTorsion1()), torsionOf(closure->GetTorsion2()));
        copy->SetFragments(fragmentOf(closure->GetFragment1()), fragmentOf(closure->GetFragment2()));
        ringClosures.push_back(std::move(copy));
    }

    for (const auto& entry : other.atomFragments) atomFragments.emplace(atomOf(entry.first), fragmentOf(entry.second));

    levels.reserve(other.levels.size());
    for (const SearchLevel& level : other.levels) {
        // The whole level is copied first to keep its counters and its ring closure index. That
        // index stays right because the closures above were copied in the same order; only the
        // three pointers of the link need translating.
        SearchLevel copy = level;
        copy.link.torsion = torsionOf(level.link.torsion);
        copy.link.atom = atomOf(level.link.atom);
        copy.link.fragment = fragmentOf(level.link.fragment);
        levels.push_back(copy);
    }

    movedTorsions.reserve(other.movedTorsions.size());
    for (const std::vector<Miravel::TorsionRef*>& list : other.movedTorsions) {
        movedTorsions.emplace_back();
        for (const Miravel::TorsionRef* torsion : list) movedTorsions.back().push_back(torsionOf(torsion));
    }

    // The screening was cloned before our tree existed, so its pairs are moved over last, once the
    // tree is rebound and its fragments can be used.
    screening->RebindPairs(&fragmentTree, source);
}

}  // namespace Velkor
