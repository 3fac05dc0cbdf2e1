#include "StereoSignature.h"

#include <GraphMol/Chirality.h>

namespace VelkorHost {

namespace {

// A neighbour of `atom` other than `other` (indices), or -1.
int OtherNeighbour(const RDKit::ROMol& molecule, unsigned int atom, unsigned int other) {
    for (const RDKit::Atom* neighbour : molecule.atomNeighbors(molecule.getAtomWithIdx(atom))) {
        if (neighbour->getIdx() != other) {
            return static_cast<int>(neighbour->getIdx());
        }
    }
    return -1;
}

const Miravel::CPoint3d& Position(const Miravel::ConformerStructure& structure, int id) {
    return structure.GetAtom(id)->Coord();
}

}  // namespace

StereoSignature::StereoSignature(const RDKit::ROMol& molecule, const Miravel::ConformerStructure& reference) {
    for (const RDKit::Chirality::StereoInfo& info : RDKit::Chirality::findPotentialStereo(molecule)) {
        Element element;
        if (info.type == RDKit::Chirality::StereoType::Atom_Tetrahedral) {
            std::vector<int> around;
            for (unsigned int atom : info.controllingAtoms) {
                if (atom != RDKit::Chirality::StereoInfo::NOATOM) {
                    around.push_back(static_cast<int>(atom) + 1);
                }
            }
            if (around.size() < 3) {
                continue;
            }
            element.tetrahedral = true;
            element.atoms[0] = static_cast<int>(info.centeredOn) + 1;
            for (int k = 0; k < 3; ++k) {
                element.atoms[k + 1] = around[static_cast<std::size_t>(k)];
            }
        } else if (info.type == RDKit::Chirality::StereoType::Bond_Double) {
            const RDKit::Bond* bond = molecule.getBondWithIdx(info.centeredOn);
            const unsigned int begin = bond->getBeginAtomIdx();
            const unsigned int end = bond->getEndAtomIdx();
            const int before = OtherNeighbour(molecule, begin, end);
            const int after = OtherNeighbour(molecule, end, begin);
            if (before < 0 || after < 0) {
                continue;
            }
            element.tetrahedral = false;
            element.atoms[0] = before + 1;
            element.atoms[1] = static_cast<int>(begin) + 1;
            element.atoms[2] = static_cast<int>(end) + 1;
            element.atoms[3] = after + 1;
        } else {
            continue;
        }
        element.positive = Positive(element, reference);
        elements.push_back(element);
    }
}

bool StereoSignature::Positive(const Element& e, const Miravel::ConformerStructure& structure) {
    const Miravel::CPoint3d& p0 = Position(structure, e.atoms[0]);
    const Miravel::CPoint3d& p1 = Position(structure, e.atoms[1]);
    const Miravel::CPoint3d& p2 = Position(structure, e.atoms[2]);
    const Miravel::CPoint3d& p3 = Position(structure, e.atoms[3]);
    if (e.tetrahedral) {
        return (p1 - p0).Dot((p2 - p0).Cross(p3 - p0, false)) > 0.0;
    }
    // Cis when the two outer bonds point the same way across the double bond.
    const Miravel::CPoint3d axis = p2 - p1;
    const Miravel::CPoint3d a = (p0 - p1).Cross(axis, false);
    const Miravel::CPoint3d b = (p3 - p2).Cross(axis, false);
    return a.Dot(b) > 0.0;
}

bool StereoSignature::Matches(const Miravel::ConformerStructure& structure) const {
    for (const Element& element : elements) {
        if (Positive(element, structure) != element.positive) {
            return false;
        }
    }
    return true;
}

}  // namespace VelkorHost
