// The pre-screen: before the enumeration, every fragment link loses the
// torsion values at which the atoms around its own bond collide.
#include <algorithm>
#include <set>
#include <vector>

#include "CSystematicScreening.h"
#include "CSystematicTorsion.h"
#include "FragmentIterator.h"
#include <velkor/ConformerFragment.h>
#include <velkor/ConformerStructure.h>

namespace Velkor {

using Miravel::AtomRef;
using Miravel::FragmentLink;

namespace {

bool AllAllowed(const std::vector<CScreenAtomPair>& pairs) {
    // An empty list passes, so a link without pairs keeps all its values.
    for (const CScreenAtomPair& pair : pairs) {
        if (!pair.IsAllowed()) return false;
    }
    return true;
}

}  // namespace

// Turns the real structure through every grid value of every link and puts the coordinates back at
// the end. The grids must already hang on the torsions. What remains afterwards is only the
// shortened grids.
void CSystematicScreening::ScreenTorsionValues(Miravel::ConformerFragment* anchor) {
    Miravel::ConformerStructure& structure = *fragmentTree->GetStructure().Structure();
    structure.CalculateTorsionAngles();
    Miravel::ConformerStructure backup;
    backup.CopyAtoms(structure);

    // The walk needs a link to start from, so one is made up with nothing but the anchor filled
    // in.
    FragmentLink start;
    start.fragment = anchor;
    Miravel::FragmentIterator links(start);
    while (FragmentLink* link = links.GetNext()) ScreenLinkValues(*link);

    // Positions come back once, after all links. In between, each link stays at the value tried
    // last, the one at index 0. The angles are then recalculated to match the restored
    // coordinates.
    structure.CopyAtomPositions(backup);
    structure.CalculateTorsionAngles();
}

// The pair lists are built once per link, since the pairs do not depend on the angle; only the
// coordinates behind them change. If every value clashes, the grid ends up empty.
void CSystematicScreening::ScreenLinkValues(const FragmentLink& link) {
    std::vector<CScreenAtomPair> vicinal;
    std::vector<CScreenAtomPair> contact;
    CreateTorsionPairs(link, vicinal, contact);
    CSystematicTorsion& grid = *GridOf(link.torsion);
    // From the end, so that a removal leaves the values still to visit where they are.
    for (std::size_t i = grid.Values().size(); i-- > 0;) {
        fragmentTree->RotateTo(link, grid.Values()[i]);
        if (!AllAllowed(vicinal) || !AllAllowed(contact)) grid.RemoveValue(static_cast<unsigned>(i));
    }
}

void CSystematicScreening::CreateTorsionPairs(const FragmentLink& link, std::vector<CScreenAtomPair>& vicinal,
                                              std::vector<CScreenAtomPair>& contact) const {
    const Miravel::TorsionRef* torsion = link.torsion;
    const std::vector<AtomRef*> nb = NeighbourAtoms(torsion, torsion->atom2);
    const std::vector<AtomRef*> nc = NeighbourAtoms(torsion, torsion->atom3);
    // A neighbour across a ring closure bond is not held at its bond length
    // until the ring closes: its distance here depends on the other torsions
    // and says nothing about this value (the closure test judges it).
    const auto held = [this](const AtomRef* centre, std::vector<AtomRef*> neighbours) {
        neighbours.erase(std::remove_if(neighbours.begin(), neighbours.end(),
                                        [&](const AtomRef* x) { return IsClosureBondPair(centre, x); }),
                         neighbours.end());
        return neighbours;
    };
    // Only the vicinal pairs use the filtered neighbours. The set `near` takes the full lists, so
    // that a pair dropped here does not return as a contact pair.
    CreateVicinalPairs(held(torsion->atom2, nb), held(torsion->atom3, nc), vicinal);
    std::set<const AtomRef*> near(nb.begin(), nb.end());
    near.insert(nc.begin(), nc.end());
    CreateContactPairs(link, near, contact);
}

std::vector<AtomRef*> CSystematicScreening::NeighbourAtoms(const Miravel::TorsionRef* torsion, const AtomRef* atom) {
    std::vector<AtomRef*> neighbours;
    for (Miravel::BondRef* bond : atom->bonds) {
        // Leaving out the torsion's own bond keeps the other central atom off the list.
        if (bond == torsion->bond) continue;
        neighbours.push_back(bond->atom1 == atom ? bond->atom2 : bond->atom1);
    }
    return neighbours;
}

// Pairs every neighbour of one central atom with every neighbour of the other: 3 * 3 = 9 pairs for
// the hydrogens of ethane. They have their own scale factor, and the hydrogen bond factor does not
// apply to them.
void CSystematicScreening::CreateVicinalPairs(const std::vector<AtomRef*>& nb, const std::vector<AtomRef*>& nc,
                                              std::vector<CScreenAtomPair>& pairs) const {
    for (AtomRef* x : nb) {
        for (AtomRef* y : nc) {
            if (IsClosureBondPair(x, y)) continue;
            pairs.emplace_back(x, y);
            pairs.back().SetThreshold(vicinalScale);
        }
    }
}

// Collects the remaining pairs between the link's fragment and its parent, the two groups this
// torsion turns against each other. CreateLevelPairs leaves out exactly this combination.
void CSystematicScreening::CreateContactPairs(const FragmentLink& link, const std::set<const AtomRef*>& near,
                                              std::vector<CScreenAtomPair>& pairs) const {
    const AtomRef* b = link.torsion->atom2;
    const AtomRef* c = link.torsion->atom3;
    const Miravel::ConformerFragment* parent = ParentFragment(link);
    if (parent == nullptr) return;
    for (AtomRef* a : link.fragment->Atoms()) {
        // The central atoms lie on the rotation axis, so their distances to other atoms are the
        // same at every angle.
        if (a == b || a == c) continue;
        for (AtomRef* p : parent->Atoms()) {
            if (p == b || p == c) continue;
            // Two near atoms are a matter for the vicinal list. With only one near atom the pair
            // is still tested here, for example a neighbour of atom2 against an atom two bonds
            // beyond atom3.
            if (near.count(a) != 0 && near.count(p) != 0) continue;
            if (IsClosureBondPair(a, p)) continue;
            pairs.emplace_back(a, p);
            pairs.back().SetThreshold(vdwScale, hbondScale);
        }
    }
}

}  // namespace Velkor
