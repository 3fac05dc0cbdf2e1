// Atom labels for a symmetry analysis of heavy atoms alone. The analysis
// tells atoms apart by element and bonds; with hydrogens present, their
// counts separate atoms that only bond orders would (the C=C of a
// cyclohexene ring from its C-C, the =O of an acid from its OH). Without
// them, the count goes into the label instead, so that the heavy atoms keep
// exactly the symmetry of the molecule with its hydrogens.
#pragma once

#include <GraphMol/ROMol.h>

#include "GraphRecord.h"
#include "MoleculeConversion.h"
#include <velkor/ConformerStructure.h>

namespace VelkorHost {

// The element with its hydrogen count: above 1 for every heavy atom, so
// nothing takes a labelled atom for a hydrogen. Dummy atoms keep theirs.
inline int HydrogenCountLabel(int atomicNumber, unsigned int hydrogens) {
    // Elements stay below 128, so every pair of element and count has its
    // own label.
    return atomicNumber < 1 ? atomicNumber : atomicNumber + 128 * static_cast<int>(hydrogens);
}

// Relabels the atoms of `structure`, built from `atoms` of the molecule in
// that order, with the hydrogens each has in the molecule: hydrogen
// neighbours, those recorded on the atom and the implicit ones RDKit
// records, the last two only when the molecule's bonds carry orders (some
// bond is not single). `graph` is the molecule's record; the implicit
// hydrogens come from it when it has read them (GraphRecord::Record).
void LabelHydrogenCounts(const GraphRecord& graph, const RDKit::ROMol& molecule, const AtomSelection& atoms,
                         Miravel::ConformerStructure& structure);

// Relabels the atoms of `heavy` with the hydrogen neighbours that the atom
// of the same id has in `molecule`.
void LabelHydrogenCounts(const Miravel::ConformerStructure& molecule, Miravel::ConformerStructure& heavy);

}  // namespace VelkorHost
