// The one conversion between an RDKit molecule and the library's structure,
// used by every subcommand: atoms with their elements and coordinates, bonds
// with order and aromaticity.
#pragma once

#include <cmath>
#include <vector>

#include <Geometry/point.h>
#include <GraphMol/Bond.h>
#include <GraphMol/ROMol.h>

#include "GraphRecord.h"
#include <velkor/ConformerStructure.h>

namespace VelkorHost {

// An atom of the molecule (its RDKit index) that goes into a structure, and
// the id it gets there.
struct AtomPick {
    unsigned int index = 0;
    int id = 0;
};
using AtomSelection = std::vector<AtomPick>;

// Every atom, with id = index + 1: its 1-based position in the file.
AtomSelection AllAtoms(const RDKit::ROMol& molecule);
// The atoms that are not hydrogens, with the same ids as in AllAtoms.
AtomSelection HeavyAtoms(const RDKit::ROMol& molecule);

// The library's bond order of an RDKit bond: 1, 2 and 3 for single, double
// and triple bonds, 4 for aromatic bonds (as in MDL files), other kinds
// rounded from RDKit's valence contribution (a zero-order bond stays 0).
int LibraryBondOrder(const RDKit::Bond& bond);
// LibraryBondOrder of the kinds of bond that RDKit rounds.
int RoundedBondOrder(RDKit::Bond::BondType type);
// The same for a bond of this type; inline, for every bond of a reference.
inline int LibraryBondOrder(RDKit::Bond::BondType type) {
    switch (type) {
        case RDKit::Bond::SINGLE:
            return 1;
        case RDKit::Bond::DOUBLE:
            return 2;
        case RDKit::Bond::TRIPLE:
            return 3;
        case RDKit::Bond::AROMATIC:
            return 4;
        default:
            return RoundedBondOrder(type);
    }
}

// The conformer with this RDKit id (-1: the molecule's first; other
// negative ids name none). Throws
// std::runtime_error when the molecule has no conformers or none with the id.
const RDKit::Conformer& FindConformer(const RDKit::ROMol& molecule, int conformerId = -1);
RDKit::Conformer& FindConformer(RDKit::ROMol& molecule, int conformerId = -1);

// Throws the std::runtime_error of FinitePosition (or, for an atom of a
// probe, of FiniteProbePosition) for the atom with RDKit index `index`.
[[noreturn]] void ThrowNotFinite(unsigned int index, bool probe);

// The position of the atom with RDKit index `index`. Throws
// std::runtime_error naming the atom when a coordinate is not finite.
// Inline: it is read for every atom of every probe.
inline Miravel::CPoint3d FinitePosition(const RDGeom::Point3D& position, unsigned int index) {
    if (!std::isfinite(position.x) || !std::isfinite(position.y) || !std::isfinite(position.z)) {
        ThrowNotFinite(index, false);
    }
    return Miravel::CPoint3d(position.x, position.y, position.z);
}
// The same for an atom of a probe: the message says so.
inline Miravel::CPoint3d FiniteProbePosition(double x, double y, double z, unsigned int index) {
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) {
        ThrowNotFinite(index, true);
    }
    return Miravel::CPoint3d(x, y, z);
}
inline Miravel::CPoint3d FiniteProbePosition(const RDGeom::Point3D& position, unsigned int index) {
    return FiniteProbePosition(position.x, position.y, position.z, index);
}

// The chosen atoms in the order given, at their positions in the conformer
// (FindConformer), and every bond between two chosen atoms in the
// molecule's bond order. Throws std::runtime_error when there is no such
// conformer or a chosen atom has no finite coordinates.
Miravel::ConformerStructure ToStructure(const RDKit::ROMol& molecule, const AtomSelection& atoms, int conformerId = -1);
// All atoms (AllAtoms).
Miravel::ConformerStructure ToStructure(const RDKit::ROMol& molecule, int conformerId = -1);
// The chosen atoms only, without bonds: all that a superposition reads of
// the structure it moves, and much quicker to build.
Miravel::ConformerStructure ToAtoms(const RDKit::ROMol& molecule, const AtomSelection& atoms, int conformerId = -1);

// ToStructure (`bonds`) or ToAtoms into an existing structure, whose storage
// is reused: what it held before is replaced.
void FillStructure(const RDKit::ROMol& molecule, const AtomSelection& atoms, int conformerId, bool bonds,
                   Miravel::ConformerStructure& structure);
// AllAtoms or HeavyAtoms (`heavyOnly`) into `atoms`, its storage reused.
void SelectAtoms(const RDKit::ROMol& molecule, bool heavyOnly, AtomSelection& atoms);
// SelectAtoms and FillStructure in one pass over the atoms that `graph`
// recorded of the molecule (and one over its bonds): only the positions are
// read from the molecule itself.
void SelectAndFill(const GraphRecord& graph, const RDKit::ROMol& molecule, bool heavyOnly, int conformerId, bool bonds,
                   AtomSelection& atoms, Miravel::ConformerStructure& structure);

// Moves the atoms of the conformer to the positions of the structure's
// atoms, the atom with id k to position k - 1 (ids as from AllAtoms or
// HeavyAtoms); other atoms keep theirs. Throws std::runtime_error for an id
// that names no atom of the conformer.
void CopyPositions(const Miravel::ConformerStructure& structure, RDKit::Conformer& conformer);

}  // namespace VelkorHost
