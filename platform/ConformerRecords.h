// The records of an analysed structure (see ConformerAccess). Pointers are
// not owned: they point into the structure and into the analysis.
#pragma once

#include <vector>

#include "ConformerAtom.h"
#include "ConformerBond.h"
#include "ConformerTorsion.h"

namespace Miravel {

struct BondRef;
struct TorsionRef;

struct AtomRef {
    ConformerAtom* atom = nullptr;
    std::vector<BondRef*> bonds;  // in the order of the structure's bond list
};

struct BondRef {
    ConformerBond* bond = nullptr;
    AtomRef* atom1 = nullptr;
    AtomRef* atom2 = nullptr;
    TorsionRef* torsion = nullptr;  // the first torsion about this bond, or null
    bool inRing = false;
};

struct TorsionRef {
    ConformerTorsion* torsion = nullptr;
    BondRef* bond = nullptr;  // the central bond atom2-atom3
    AtomRef* atom1 = nullptr;
    AtomRef* atom2 = nullptr;
    AtomRef* atom3 = nullptr;
    AtomRef* atom4 = nullptr;
    // Free for the user of the analysis (a search hangs its own object
    // here). The analysis never reads, copies or frees it.
    void* customTorsion = nullptr;
};

}  // namespace Miravel
