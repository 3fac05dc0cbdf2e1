// The id indexes of a structure, for the library's loops that look up many
// atoms while none is added.
#pragma once

#include <cstddef>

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
    // GetAtom inline, for the loops of an alignment.
    static const ConformerAtom* FindAtom(const ConformerStructure& structure, int id) {
        if (!structure.indexes) return nullptr;
        const int position = structure.indexes->atoms.Find(id);
        return position < 0 ? nullptr : &structure.Atoms()[static_cast<std::size_t>(position)];
    }
};

}  // namespace Miravel
