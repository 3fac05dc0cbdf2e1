#include "MoleculeConversion.h"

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

void FillStructure(const RDKit::ROMol& molecule, const AtomSelection& atoms, int conformerId, bool bonds,
                   Miravel::ConformerStructure& structure) {
    const RDKit::Conformer& conformer = FindConformer(molecule, conformerId);
    structure.Clear();
    structure.Reserve(atoms.size(), molecule.getNumBonds());
    const RDGeom::POINT3D_VECT& positions = conformer.getPositions();
    for (const AtomPick& pick : atoms) {
        if (pick.index >= molecule.getNumAtoms() || pick.index >= positions.size()) {
            throw std::runtime_error("atom index " + std::to_string(pick.index) + " is out of range");
        }
        const RDKit::Atom* atom = molecule.getAtomWithIdx(pick.index);
        structure.AddAtom(pick.id, atom->getAtomicNum(), FinitePosition(positions[pick.index], pick.index));
    }
    if (!bonds) {
        return;
    }
    // Structure id of each RDKit atom, 0 for atoms left out; kept per thread
    // so that a structure built again allocates nothing.
    thread_local std::vector<int> idOfIndex;
    idOfIndex.assign(molecule.getNumAtoms(), 0);
    for (const AtomPick& pick : atoms) {
        idOfIndex[pick.index] = pick.id;
    }
    // Bond ids follow the atoms' as the structure's own numbering would
    // give them, without its search for the next free id.
    int nextId = structure.GetNextId();
    for (const RDKit::Bond* bond : molecule.bonds()) {
        const int first = idOfIndex[bond->getBeginAtomIdx()];
        const int second = idOfIndex[bond->getEndAtomIdx()];
        if (first != 0 && second != 0) {
            structure.AddBond(
                Miravel::ConformerBond(nextId++, first, second, LibraryBondOrder(*bond),
                                       bond->getIsAromatic() || bond->getBondType() == RDKit::Bond::AROMATIC));
        }
    }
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
