// Which rings of a molecule the systematic search flexes, and how: one
// ring-closure bond per ring with the two ring torsions beside it.
#pragma once

#include <string>
#include <vector>

#include <GraphMol/ROMol.h>

#include <velkor/ConformerStructure.h>

namespace VelkorHost {

struct RingClosure {
    int bond = 0;      // the bond at which the ring is opened
    int torsion1 = 0;  // the ring torsions on either side of it, which
    int torsion2 = 0;  // follow from the others
};

struct RingClosurePlan {
    std::vector<RingClosure> closures;
    // Sizes of rings of four or more atoms, with rotatable bonds, that stay
    // rigid; not those of up to eight atoms that share a bond with another
    // ring, which that ring holds (as in a cage).
    std::vector<unsigned int> rigidRingSizes;
};

// Rings flexed: the non-aromatic rings of 4 to 8 atoms (of the smallest set
// of smallest rings) that carry torsions, where a closure bond can be found
// whose two ring neighbours carry torsions that no other closure uses.
// Afterwards every torsion whose bond still lies on a cycle once the
// closure bonds are cut is removed from the structure: it could not turn
// without tearing a ring. The torsions of flexed rings are redefined along
// their ring, so that their angles are the ring's own. The structure's atom ids must be the molecule's
// atom indices plus 1.
RingClosurePlan PlanRingClosures(const RDKit::ROMol& molecule, Miravel::ConformerStructure& structure);

// The ids of the torsions that the search does not vary itself: the
// implicit torsions and those about closure bonds.
std::vector<int> DependentTorsions(const RingClosurePlan& plan, const Miravel::ConformerStructure& structure);

}  // namespace VelkorHost
