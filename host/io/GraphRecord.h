// What an alignment reads of a molecule's graph, read from the RDKit molecule
// in one pass over its atoms and one over its bonds and kept in flat lists:
// the reference's structure and the check of a probe's atom order are worked out from them, and they tell later whether a
// molecule still has exactly this graph.
#pragma once

#include <cstddef>
#include <vector>

#include <GraphMol/ROMol.h>

namespace VelkorHost {

class GraphRecord {
public:
    // By RDKit index.
    struct Atom {
        int element = 0;
        int charge = 0;
    };
    // In RDKit's bond order, with RDKit's atom indices and bond type.
    struct Bond {
        int begin = 0;
        int end = 0;
        int type = 0;
        int aromatic = 0;
    };

    GraphRecord() = default;
    explicit GraphRecord(const RDKit::ROMol& molecule) { Record(molecule); }
    // Records the molecule in place of what was recorded, in the same
    // storage.
    void Record(const RDKit::ROMol& molecule);

    // True while the molecule has exactly the recorded elements, formal
    // charges and bonds (atoms, type, aromaticity), in
    // the same order. Allocates nothing.
    bool Matches(const RDKit::ROMol& molecule) const;
    // True when the probe lists the recorded atoms and bonds in the same
    // order, as InReferenceOrder (MoleculeMatching.h) tells for the recorded
    // molecule itself. Allocates nothing.
    bool SameOrder(const RDKit::ROMol& probe) const;

    const std::vector<Atom>& Atoms() const { return atoms; }
    const std::vector<Bond>& Bonds() const { return bonds; }
    // The indices of the atoms that are not hydrogens (element 1), in order,
    // HeavyAtomCount() of them, and the positions in Bonds() of the
    // HeavyBondCount() bonds between two of them.
    const unsigned int* HeavyAtoms() const { return heavyAtoms.data(); }
    std::size_t HeavyAtomCount() const { return heavyAtomCount; }
    const unsigned int* HeavyBonds() const { return heavyBonds.data(); }
    std::size_t HeavyBondCount() const { return heavyBondCount; }

private:
    std::vector<Atom> atoms;
    std::vector<Bond> bonds;
    // Sized for every atom and bond, so that recording again does not
    // resize them while molecules keep their size.
    std::vector<unsigned int> heavyAtoms;
    std::vector<unsigned int> heavyBonds;
    std::size_t heavyAtomCount = 0;
    std::size_t heavyBondCount = 0;
    bool recorded = false;
};

}  // namespace VelkorHost
