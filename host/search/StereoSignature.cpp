#include "StereoSignature.h"

#include <cmath>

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

// The direction of `p`, or zero when it has none.
Miravel::CPoint3d Unit(Miravel::CPoint3d p) {
    const double length = p.Length();
    return length > 0.0 ? p * (1.0 / length) : p;
}

// Below this a reference's sign says nothing: three bonds of unit length
// within about two degrees of one plane (a tetrahedral centre gives about
// 0.77), or a double bond's outer bonds within about six degrees of right
// angles.
constexpr double leastSign = 0.1;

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
        // A centre that the reference has nearly flat, or a double bond
        // twisted nearly across, shows no configuration to keep: the
        // minimisation may settle it either way.
        const double sign = Sign(element, reference);
        if (std::fabs(sign) < leastSign) {
            continue;
        }
        element.positive = sign > 0.0;
        elements.push_back(element);
    }
}

double StereoSignature::Sign(const Element& e, const Miravel::ConformerStructure& structure) {
    const Miravel::CPoint3d& p0 = Position(structure, e.atoms[0]);
    const Miravel::CPoint3d& p1 = Position(structure, e.atoms[1]);
    const Miravel::CPoint3d& p2 = Position(structure, e.atoms[2]);
    const Miravel::CPoint3d& p3 = Position(structure, e.atoms[3]);
    if (e.tetrahedral) {
        return Unit(p1 - p0).Dot(Unit(p2 - p0).Cross(Unit(p3 - p0), false));
    }
    // Cis when the two outer bonds point the same way across the double bond.
    const Miravel::CPoint3d axis = p2 - p1;
    return Unit((p0 - p1).Cross(axis, false)).Dot(Unit((p3 - p2).Cross(axis, false)));
}

bool StereoSignature::Matches(const Miravel::ConformerStructure& structure) const {
    for (const Element& element : elements) {
        if ((Sign(element, structure) > 0.0) != element.positive) {
            return false;
        }
    }
    return true;
}

}  // namespace VelkorHost
