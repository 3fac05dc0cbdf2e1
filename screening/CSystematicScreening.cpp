#include "CSystematicScreening.h"

#include <cmath>

#include "CException.h"
#include "ConformerFragment.h"

namespace Velkor {

using Miravel::AtomRef;
using Miravel::ConformerFragment;
using Miravel::FragmentLink;

namespace {

constexpr double zeroFactor = 1e-12;

// Every atom of `moving` (outer loop) against every atom of `fixed`.
void AppendBlock(const ConformerFragment* moving, const ConformerFragment* fixed,
                 std::vector<CScreenAtomPair>& pairs) {
    for (AtomRef* a : moving->Atoms()) {
        for (AtomRef* b : fixed->Atoms()) pairs.emplace_back(a, b);
    }
}

}  // namespace

ConformerFragment* ParentFragment(const FragmentLink& link) {
    const FragmentLink* back = link.fragment->GetLink(link.torsion);
    return back != nullptr ? back->fragment : nullptr;
}

CSystematicScreening::CSystematicScreening() = default;
CSystematicScreening::CSystematicScreening(const CSystematicScreening&) = default;
CSystematicScreening& CSystematicScreening::operator=(const CSystematicScreening&) = default;
CSystematicScreening::~CSystematicScreening() = default;

void CSystematicScreening::SetScaleFactors(double vdw, double vicinal, double hbond) {
    // Written as "below zero" so that a not-a-number factor is not rejected.
    if (vdw < 0.0) throw Properties::CException("Negative van der Waals radius scale factor.", 0);
    if (vicinal < 0.0) throw Properties::CException("Negative vicinal radius scale factor.", 0);
    if (hbond < 0.0) throw Properties::CException("Negative hydrogen bond radius scale factor.", 0);
    vdwScale = vdw;
    vicinalScale = vicinal;
    hbondScale = hbond;
}

void CSystematicScreening::GetScaleFactors(double& vdw, double& vicinal, double& hbond) const {
    vdw = vdwScale;
    vicinal = vicinalScale;
    hbond = hbondScale;
}

void CSystematicScreening::SetFragmentTree(Miravel::ConformerFragmentTree* tree) {
    levelPairs.clear();
    fragmentTree = tree;
}

void CSystematicScreening::ClearLevelPairs() { levelPairs.clear(); }

void CSystematicScreening::CreateLevelPairs(const std::vector<FragmentLink>& links) {
    levelPairs.clear();
    levelPairs.resize(links.size());
    if (std::fabs(vdwScale) < zeroFactor && std::fabs(hbondScale) < zeroFactor) return;

    const ConformerFragment* anchor = fragmentTree->GetAnchor();
    for (std::size_t level = 1; level < links.size(); ++level) {
        const ConformerFragment* fragment = links[level].fragment;
        const ConformerFragment* parent = ParentFragment(links[level]);
        std::vector<CScreenAtomPair>& pairs = levelPairs[level];
        if (anchor != parent) AppendBlock(fragment, anchor, pairs);
        for (std::size_t earlier = 0; earlier < level; ++earlier) {
            if (links[earlier].fragment != parent) AppendBlock(fragment, links[earlier].fragment, pairs);
        }
        for (CScreenAtomPair& pair : pairs) pair.SetThreshold(vdwScale, hbondScale);
    }
}

void CSystematicScreening::RebindPairs(Miravel::ConformerFragmentTree* tree,
                                       const Miravel::ConformerAccess& source) {
    if (fragmentTree != nullptr) fragmentTree = tree;
    std::vector<AtomRef>& atoms = tree->GetStructure().Atoms();
    auto counterpart = [&](const AtomRef* atom) { return &atoms[static_cast<std::size_t>(source.IndexOf(atom))]; };
    for (std::vector<CScreenAtomPair>& pairs : levelPairs) {
        for (CScreenAtomPair& pair : pairs) pair = CScreenAtomPair(pair, counterpart(pair.Atom1()), counterpart(pair.Atom2()));
    }
}

}  // namespace Velkor
