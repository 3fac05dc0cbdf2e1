// The id indexes of a structure, for the library's loops that look up many
// atoms while none is added.
#pragma once

#include <velkor/ConformerStructure.h>

#include "RecordIndex.h"

namespace Miravel {

struct ConformerStructure::Indexes {
    RecordIndex atoms;
    RecordIndex bonds;
    RecordIndex torsions;
};

struct ConformerIndexAccess {
    // AtomIndex, with the table's bounds taken once.
    static RecordIndex::Lookup AtomLookup(const ConformerStructure& structure) {
        return RecordIndex::Lookup(structure.Index().atoms);
    }
};

}  // namespace Miravel
