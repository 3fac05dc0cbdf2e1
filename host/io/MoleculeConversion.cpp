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

int LibraryBondOrder(const RDKit::Bond& bond) {
    switch (bond.getBondType()) {
        case RDKit::Bond::SINGLE:
            return 1;
        case RDKit::Bond::DOUBLE:
            return 2;
        case RDKit::Bond::TRIPLE:
            return 3;
        case RDKit::Bond::AROMATIC:
            return 4;
        default:
            return static_cast<int>(std::lround(bond.getBondTypeAsDouble()));
    }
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

Miravel::CPoint3d FinitePosition(const RDGeom::Point3D& position, unsigned int index) {
    if (!std::isfinite(position.x) || !std::isfinite(position.y) || !std::isfinite(position.z)) {
        throw std::runtime_error("atom " + std::to_string(index + 1) + " has no finite coordinates");
    }
    return Miravel::CPoint3d(position.x, position.y, position.z);
}

Miravel::CPoint3d FiniteProbePosition(double x, double y, double z, unsigned int index) {
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) {
        throw std::runtime_error("the probe's atom " + std::to_string(index + 1) + " has no finite coordinates");
    }
    return Miravel::CPoint3d(x, y, z);
}

namespace {

// Kept per thread so that a structure built again allocates nothing; reached
// through one call, as code in a shared library that names a thread_local
// object looks its address up at nearly every use.
[[gnu::noinline]] std::vector<int>& ThreadIdsOfIndices() {
    thread_local std::vector<int> ids;
    return ids;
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
                added.emplace_back(nextId++, first, second, LibraryBondOrder(*bond),
                                   bond->getIsAromatic() || bond->getBondType() == RDKit::Bond::AROMATIC);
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

void SelectAndFill(const RDKit::ROMol& molecule, bool heavyOnly, int conformerId, bool bonds, AtomSelection& atoms,
                   Miravel::ConformerStructure& structure) {
    const RDGeom::POINT3D_VECT& positions = StartStructure(molecule, conformerId, molecule.getNumAtoms(), structure);
    atoms.clear();
    atoms.reserve(molecule.getNumAtoms());
    Rebuild(structure, [&] {
        std::vector<Miravel::ConformerAtom>& added = structure.Atoms();
        for (const RDKit::Atom* atom : molecule.atoms()) {
            if (heavyOnly && atom->getAtomicNum() == 1) {
                continue;
            }
            const unsigned int index = atom->getIdx();
            if (index >= positions.size()) {
                throw std::runtime_error("atom index " + std::to_string(index) + " is out of range");
            }
            atoms.push_back({index, static_cast<int>(index) + 1});
            added.emplace_back(atoms.back().id, atom->getAtomicNum(), FinitePosition(positions[index], index));
        }
        AddBondsAndIndex(molecule, atoms, bonds, structure);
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
