// The systematic search cuts its own fragment tree: ring-closure bonds are
// never crossed and implicit ring torsions do not split their ring.
#include <set>

#include "AtomIterator.h"
#include "CSystematicRingClosure.h"
#include <velkor/CException.h>
#include <velkor/CSearchSystematic.h>

namespace Velkor {

using Miravel::AtomLink;
using Miravel::AtomRef;
using Miravel::BondRef;
using Miravel::ConformerFragment;

void CSearchSystematic::BuildFragmentTree() {
    Miravel::ConformerAccess& access = fragmentTree.GetStructure();
    access.Analyze();
    atomFragments.clear();
    if (access.Atoms().empty()) return;

    ConformerFragment* root = fragmentTree.AddFragment();
    AtomRef* first = &access.Atoms().front();
    root->AddAtom(first);
    atomFragments[first] = root;
    std::set<const AtomRef*> reached{first};

    AtomLink start;
    start.atom = first;
    Miravel::AtomIterator walk(start);
    walk.SetCheckTraversed(false);
    while (AtomLink* step = walk.GetNext()) {
        AtomRef* atom = step->atom;
        BondRef* bond = step->bond;
        AtomRef* previous = atom == bond->atom1 ? bond->atom2 : bond->atom1;
        ConformerFragment* from = atomFragments.at(previous);
        // A ring without a closure is cut where the walk first comes back to
        // it; a ring with a closure is cut at its closure bond.
        if (reached.count(atom) != 0 || IsRingClosureBond(bond)) {
            walk.StopBranch();
            continue;
        }
        Miravel::TorsionRef* torsion = bond->torsion;
        if (torsion == nullptr || (bond->inRing && IsImplicitTorsion(torsion))) {
            from->AddAtom(atom);
            atomFragments[atom] = from;
        } else {
            ConformerFragment* fragment = fragmentTree.AddFragment();
            fragment->AddAtom(atom);
            atomFragments[atom] = fragment;
            from->AddLink(torsion, previous, fragment);
            fragment->AddLink(torsion, atom, from);
        }
        reached.insert(atom);
    }
    fragmentTree.OrderFragmentsByDepth();
}

void CSearchSystematic::OrderFragments() {
    const int id = properties.GetProperty(PropAnchorAtom).Integer();
    const AtomRef* atom = fragmentTree.GetStructure().GetAtom(id);
    // An atom that the walk did not reach has no fragment: the tree then
    // keeps its own anchor, as for an id that names no atom.
    if (atom != nullptr) {
        const auto placed = atomFragments.find(atom);
        if (placed != atomFragments.end()) fragmentTree.SetAnchor(placed->second);
    }
    const std::vector<Miravel::FragmentLink> links = fragmentTree.GetOrderedLinks();
    levels.reserve(links.size());
    for (const Miravel::FragmentLink& link : links) levels.emplace_back(link);
    if (levels.empty()) {
        throw Properties::CException("There are no usable torsions defined on the reference structure.", 0);
    }
}

bool CSearchSystematic::IsImplicitTorsion(const Miravel::TorsionRef* torsion) const {
    for (const std::unique_ptr<CSystematicRingClosure>& closure : ringClosures) {
        if (closure->GetTorsion1() == torsion || closure->GetTorsion2() == torsion) return true;
    }
    return false;
}

bool CSearchSystematic::IsRingClosureBond(const BondRef* bond) const {
    for (const std::unique_ptr<CSystematicRingClosure>& closure : ringClosures) {
        if (closure->GetBond() == bond) return true;
    }
    return false;
}

}  // namespace Velkor
