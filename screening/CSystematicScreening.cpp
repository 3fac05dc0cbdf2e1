/*
 * Builds, for each level of a systematic search, the atom pairs whose distance is to be tested
 * there. CreateLevelPairs sets the fragment a level adds against the anchor and the earlier
 * fragments, and gives each pair its minimum distance. The scale factors, the tree and the closure
 * bonds must be in place before that, with the tree set ahead of the bonds because setting it
 * clears them. RebindPairs later moves finished pairs onto a copy of the structure.
 */
#include "CSystematicScreening.h"

#include <cmath>

#include <velkor/CException.h>
#include <velkor/ConformerFragment.h>

namespace Velkor {

using Miravel::AtomRef;
using Miravel::ConformerFragment;
using Miravel::FragmentLink;

namespace {

constexpr double zeroFactor = 1e-12;

}  // namespace

// The link's fragment holds a link back over the same torsion, and that one leads to the parent.
// Null when there is no link back.
ConformerFragment* ParentFragment(const FragmentLink& link) {
    const FragmentLink* back = link.fragment->GetLink(link.torsion);
    return back != nullptr ? back->fragment : nullptr;
}

CSystematicScreening::CSystematicScreening() = default;
CSystematicScreening::CSystematicScreening(const CSystematicScreening&) = default;
CSystematicScreening& CSystematicScreening::operator=(const CSystematicScreening&) = default;
CSystematicScreening::~CSystematicScreening() = default;

// All three are checked before any is stored, so a throw keeps the former factors. Pairs already
// built keep their thresholds until CreateLevelPairs runs again.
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

// Pairs and closure bonds point into the structure of the former tree, so neither may outlive the
// change.
void CSystematicScreening::SetFragmentTree(Miravel::ConformerFragmentTree* tree) {
    levelPairs.clear();
    closureBonds.clear();
    fragmentTree = tree;
}

void CSystematicScreening::SetRingClosureBonds(const std::vector<const Miravel::BondRef*>& bonds) {
    closureBonds = bonds;
}

bool CSystematicScreening::IsClosureBondPair(const AtomRef* a, const AtomRef* b) const {
    for (const Miravel::BondRef* bond : closureBonds) {
        if ((bond->atom1 == a && bond->atom2 == b) || (bond->atom1 == b && bond->atom2 == a)) return true;
    }
    return false;
}

void CSystematicScreening::ClearLevelPairs() { levelPairs.clear(); }

void CSystematicScreening::CreateLevelPairs(const std::vector<FragmentLink>& links) {
    levelPairs.clear();
    levelPairs.resize(links.size());
    // Comes after the resize, so every level still has its list, though an empty one. With both
    // factors zero the thresholds would be zero and no pair with finite distances could fail.
    if (std::fabs(vdwScale) < zeroFactor && std::fabs(hbondScale) < zeroFactor) return;

    const ConformerFragment* anchor = fragmentTree->GetAnchor();
    for (std::size_t level = 1; level < links.size(); ++level) {
        const ConformerFragment* fragment = links[level].fragment;
        const ConformerFragment* parent = ParentFragment(links[level]);
        std::vector<CScreenAtomPair>& pairs = levelPairs[level];
        // Every atom of the level's fragment (outer loop) against every atom
        // of the other fragment.
        auto appendBlock = [&](const ConformerFragment* fixed) {
            for (AtomRef* a : fragment->Atoms()) {
                for (AtomRef* b : fixed->Atoms()) {
                    if (!IsClosureBondPair(a, b)) pairs.emplace_back(a, b);
                }
            }
        };
        // The parent is left out. With anchor A, links to B, C and D, and D attached to C, level 2
        // sets D against A and B: for 2, 3 and 4 atoms that makes 2 * 3 + 2 * 4 = 14 pairs, less
        // closure bonds.
        if (anchor != parent) appendBlock(anchor);
        for (std::size_t earlier = 0; earlier < level; ++earlier) {
            if (links[earlier].fragment != parent) appendBlock(links[earlier].fragment);
        }
        for (CScreenAtomPair& pair : pairs) pair.SetThreshold(vdwScale, hbondScale);
    }
}

// `source` must be the structure the pairs point into now, and the new tree's structure must list
// its atoms and bonds in the same order, since records are matched by index.
void CSystematicScreening::RebindPairs(Miravel::ConformerFragmentTree* tree, const Miravel::ConformerAccess& source) {
    if (fragmentTree != nullptr) fragmentTree = tree;
    Miravel::ConformerAccess& access = tree->GetStructure();
    auto counterpart = [&](const AtomRef* atom) {
        return &access.Atoms()[static_cast<std::size_t>(source.IndexOf(atom))];
    };
    for (std::vector<CScreenAtomPair>& pairs : levelPairs) {
        for (CScreenAtomPair& pair : pairs) {
            pair = CScreenAtomPair(pair, counterpart(pair.Atom1()), counterpart(pair.Atom2()));
        }
    }
    for (const Miravel::BondRef*& bond : closureBonds) {
        // Subtracting the start of the array gives the index: the third bond yields 2 and becomes
        // Bonds()[2] of the copy.
        bond = &access.Bonds()[static_cast<std::size_t>(bond - source.Bonds().data())];
    }
}

}  // namespace Velkor
