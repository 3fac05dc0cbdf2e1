#include "MoleculeConversion.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include <GraphMol/Conformer.h>

namespace VelkorHost {

AtomSelection AllAtoms(const RDKit::ROMol& molecule) {
    // RDKit numbers its atoms 0..n-1: the indices alone, without visiting
    // the atoms.
    AtomSelection atoms(molecule.getNumAtoms());
    for (unsigned int index = 0; index < atoms.size(); ++index) {
        atoms[index] = {index, static_cast<int>(index) + 1};
    }
    return atoms;
}

AtomSelection HeavyAtoms(const RDKit::ROMol& molecule) {
    AtomSelection atoms;
    SelectAtoms(molecule, true, atoms);
    return atoms;
}

void SelectAtoms(const RDKit::ROMol& molecule, bool heavyOnly, AtomSelection& atoms) {
    atoms.clear();
    atoms.reserve(molecule.getNumAtoms());
    for (const RDKit::Atom* atom : molecule.atoms()) {
        if (!heavyOnly || atom->getAtomicNum() != 1) {
            atoms.push_back({atom->getIdx(), static_cast<int>(atom->getIdx()) + 1});
        }
    }
}

int LibraryBondOrder(const RDKit::Bond& bond) { return LibraryBondOrder(bond.getBondType()); }

int RoundedBondOrder(RDKit::Bond::BondType type) {
    // RDKit's valence contribution depends on the type alone.
    return static_cast<int>(std::lround(RDKit::Bond(type).getBondTypeAsDouble()));
}

namespace {

template <class Molecule>
auto& FindConformerOf(Molecule& molecule, int conformerId) {
    if (molecule.getNumConformers() == 0) {
        throw std::runtime_error("the molecule has no coordinates");
    }
    if (conformerId == -1) {
        return **molecule.beginConformers();
    }
    for (auto conformer = molecule.beginConformers(); conformer != molecule.endConformers(); ++conformer) {
        if ((*conformer)->getId() == static_cast<unsigned int>(conformerId)) {
            return **conformer;
        }
    }
    throw std::runtime_error("the molecule has no conformer with id " + std::to_string(conformerId));
}

}  // namespace

const RDKit::Conformer& FindConformer(const RDKit::ROMol& molecule, int conformerId) {
    return FindConformerOf(molecule, conformerId);
}

RDKit::Conformer& FindConformer(RDKit::ROMol& molecule, int conformerId) {
    return FindConformerOf(molecule, conformerId);
}

void ThrowNotFinite(unsigned int index, bool probe) {
    throw std::runtime_error((probe ? "the probe's atom " : "atom ") + std::to_string(index + 1) +
                             " has no finite coordinates");
}

namespace {

// Kept per thread so that a structure built again allocates nothing; reached
// through one call, as code in a shared library that names a thread_local
// object looks its address up at nearly every use.
[[gnu::noinline]] std::vector<int>& ThreadIdsOfIndices() {
    thread_local std::vector<int> ids;
    return ids;
}

// A bond of the molecule as the structure's record, under these ids.
Miravel::ConformerBond LibraryBond(int id, int first, int second, RDKit::Bond::BondType type, bool aromatic) {
    return Miravel::ConformerBond(id, first, second, LibraryBondOrder(type), aromatic || type == RDKit::Bond::AROMATIC);
}

// The chosen atoms' bonds after the atoms (already in the structure), then
// the index built over both at once: the records come from one RDKit
// molecule, so the one check finds nothing to refuse unless a selection names
// an atom twice.
void AddBondsAndIndex(const RDKit::ROMol& molecule, const AtomSelection& atoms, bool bonds,
                      Miravel::ConformerStructure& structure) {
    if (bonds) {
        // Structure id of each RDKit atom, 0 for atoms left out.
        std::vector<int>& idOfIndex = ThreadIdsOfIndices();
        idOfIndex.assign(molecule.getNumAtoms(), 0);
        int nextId = 1;
        for (const AtomPick& pick : atoms) {
            idOfIndex[pick.index] = pick.id;
            nextId = std::max(nextId, pick.id + 1);
        }
        // Bond ids follow the atoms' as the structure's own numbering
        // (GetNextId) would give them.
        std::vector<Miravel::ConformerBond>& added = structure.Bonds();
        for (const RDKit::Bond* bond : molecule.bonds()) {
            const int first = idOfIndex[bond->getBeginAtomIdx()];
            const int second = idOfIndex[bond->getEndAtomIdx()];
            if (first != 0 && second != 0) {
                added.push_back(LibraryBond(nextId++, first, second, bond->getBondType(), bond->getIsAromatic()));
            }
        }
    }
    structure.IndexRecords();
}

// Runs `fill` on the emptied structure; a structure left half built by a
// throw is emptied again, so that it stays usable.
template <class Fill>
void Rebuild(Miravel::ConformerStructure& structure, const Fill& fill) {
    try {
        fill();
    } catch (...) {
        structure.Clear();
        throw;
    }
}

const RDGeom::POINT3D_VECT& StartStructure(const RDKit::ROMol& molecule, int conformerId, std::size_t atomCount,
                                           Miravel::ConformerStructure& structure) {
    const RDGeom::POINT3D_VECT& positions = FindConformer(molecule, conformerId).getPositions();
    structure.Clear();
    // Room in the lists alone: IndexRecords sizes the rest.
    structure.Atoms().reserve(atomCount);
    structure.Bonds().reserve(molecule.getNumBonds());
    return positions;
}

}  // namespace

void FillStructure(const RDKit::ROMol& molecule, const AtomSelection& atoms, int conformerId, bool bonds,
                   Miravel::ConformerStructure& structure) {
    const RDGeom::POINT3D_VECT& positions = StartStructure(molecule, conformerId, atoms.size(), structure);
    Rebuild(structure, [&] {
        std::vector<Miravel::ConformerAtom>& added = structure.Atoms();
        for (const AtomPick& pick : atoms) {
            if (pick.index >= molecule.getNumAtoms() || pick.index >= positions.size()) {
                throw std::runtime_error("atom index " + std::to_string(pick.index) + " is out of range");
            }
            added.emplace_back(pick.id, molecule.getAtomWithIdx(pick.index)->getAtomicNum(),
                               FinitePosition(positions[pick.index], pick.index));
        }
        AddBondsAndIndex(molecule, atoms, bonds, structure);
    });
}

void SelectAndFill(const GraphRecord& graph, const RDKit::ROMol& molecule, bool heavyOnly, int conformerId, bool bonds,
                   AtomSelection& atoms, Miravel::ConformerStructure& structure) {
    const RDGeom::POINT3D_VECT& positions = FindConformer(molecule, conformerId).getPositions();
    // The lists are sized for what is chosen and written through pointers,
    // over what they held: IndexRecords indexes them anew. No growth checks
    // per record, and nothing to construct while they keep their size.
    const std::vector<GraphRecord::Atom>& recorded = graph.Atoms();
    const std::vector<GraphRecord::Bond>& recordedBonds = graph.Bonds();
    const std::size_t chosen = heavyOnly ? graph.HeavyAtomCount() : recorded.size();
    const std::size_t chosenBonds = !bonds ? 0 : heavyOnly ? graph.HeavyBondCount() : recordedBonds.size();
    atoms.resize(chosen);
    structure.Torsions().clear();
    Rebuild(structure, [&] {
        std::vector<Miravel::ConformerAtom>& atomsAdded = structure.Atoms();
        std::vector<Miravel::ConformerBond>& bondsAdded = structure.Bonds();
        atomsAdded.resize(chosen);
        bondsAdded.resize(chosenBonds);
        const GraphRecord::Atom* const atom = recorded.data();
        const RDGeom::Point3D* const position = positions.data();
        const std::size_t available = positions.size();
        AtomPick* const pick = atoms.data();
        Miravel::ConformerAtom* const added = atomsAdded.data();
        // The chosen atoms: the heavy ones as recorded, or all. Atom ids are
        // RDKit's indices plus one.
        const unsigned int* const heavy = graph.HeavyAtoms();
        for (std::size_t k = 0; k < chosen; ++k) {
            const unsigned int index = heavyOnly ? heavy[k] : static_cast<unsigned int>(k);
            if (index >= available) {
                throw std::runtime_error("atom index " + std::to_string(index) + " is out of range");
            }
            const int id = static_cast<int>(index) + 1;
            pick[k] = {index, id};
            added[k] = Miravel::ConformerAtom(id, atom[index].element, FinitePosition(position[index], index));
        }
        // Bond ids follow the atoms' as the structure's own numbering
        // (GetNextId) would give them.
        const int firstBondId = chosen == 0 ? 1 : atoms.back().id + 1;
        const GraphRecord::Bond* const bond = recordedBonds.data();
        const unsigned int* const heavyBond = graph.HeavyBonds();
        Miravel::ConformerBond* const bondAdded = bondsAdded.data();
        for (std::size_t k = 0; k < chosenBonds; ++k) {
            const GraphRecord::Bond& given = bond[heavyOnly ? heavyBond[k] : k];
            bondAdded[k] = LibraryBond(firstBondId + static_cast<int>(k), given.begin + 1, given.end + 1,
                                       static_cast<RDKit::Bond::BondType>(given.type), given.aromatic != 0);
        }
        structure.IndexRecords();
    });
}

Miravel::ConformerStructure ToAtoms(const RDKit::ROMol& molecule, const AtomSelection& atoms, int conformerId) {
    Miravel::ConformerStructure structure;
    FillStructure(molecule, atoms, conformerId, false, structure);
    return structure;
}

Miravel::ConformerStructure ToStructure(const RDKit::ROMol& molecule, const AtomSelection& atoms, int conformerId) {
    Miravel::ConformerStructure structure;
    FillStructure(molecule, atoms, conformerId, true, structure);
    return structure;
}

Miravel::ConformerStructure ToStructure(const RDKit::ROMol& molecule, int conformerId) {
    return ToStructure(molecule, AllAtoms(molecule), conformerId);
}

void CopyPositions(const Miravel::ConformerStructure& structure, RDKit::Conformer& conformer) {
    for (const Miravel::ConformerAtom& atom : structure.Atoms()) {
        if (atom.Id() < 1 || static_cast<unsigned int>(atom.Id()) > conformer.getNumAtoms()) {
            throw std::runtime_error("atom id " + std::to_string(atom.Id()) + " names no atom of the molecule");
        }
        const Miravel::CPoint3d& position = atom.Coord();
        conformer.setAtomPos(static_cast<unsigned int>(atom.Id() - 1),
                             RDGeom::Point3D(position.x, position.y, position.z));
    }
}

}  // namespace VelkorHost
