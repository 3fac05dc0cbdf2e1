// What an alignment reads of a molecule's graph, read from the RDKit molecule
// in one pass over its atoms and one over its bonds and kept in flat lists:
// the reference's structure, its hydrogen-count labels and the check of a
// probe's atom order are worked out from them, and they tell later whether a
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
        // The hydrogens recorded on the atom: they count in a heavy-only
        // analysis.
        int explicitHydrogens = 0;
        int noImplicit = 0;
        // Bonded hydrogen atoms: follows from the bonds.
        int hydrogenNeighbours = 0;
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
    // charges, recorded hydrogens and bonds (atoms, type, aromaticity), in
    // the same order. Allocates nothing.
    bool Matches(const RDKit::ROMol& molecule) const;
    // True when the probe lists the recorded atoms and bonds in the same
    // order, as InReferenceOrder (MoleculeMatching.h) tells for the recorded
    // molecule itself. Allocates nothing.
    bool SameOrder(const RDKit::ROMol& probe) const;

    const std::vector<Atom>& Atoms() const { return atoms; }
    const std::vector<Bond>& Bonds() const { return bonds; }
    // Some bond is more than a plain single bond: the bonds carry orders,
    // which PDB and PDBQT files without them do not give.
    bool HasBondOrders() const { return bondOrders; }
    // The atoms that are not hydrogens (element 1), and the bonds between two
    // of them.
    std::size_t HeavyAtomCount() const { return heavyAtoms; }
    std::size_t HeavyBondCount() const { return heavyBonds; }

private:
    std::vector<Atom> atoms;
    std::vector<Bond> bonds;
    std::size_t heavyAtoms = 0;
    std::size_t heavyBonds = 0;
    bool bondOrders = false;
    bool recorded = false;
};

}  // namespace VelkorHost
