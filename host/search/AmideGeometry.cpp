/*
 * Records the torsion O=C-N-X of a molecule's amides as cis or trans in a reference structure, and
 * tells whether another structure agrees. The constructor finds the amides from the molecule's
 * bonds and keeps only the sign of each cosine; Matches measures the same four atoms elsewhere and
 * compares signs. Both use Cosine, so they share one convention. The structures must number their
 * atoms as the molecule's indices plus 1.
 */
#include "AmideGeometry.h"

#include <cmath>

namespace VelkorHost {

namespace {

// The carbonyl oxygen of carbon `atom`, or null.
const RDKit::Atom* CarbonylOxygen(const RDKit::ROMol& molecule, const RDKit::Atom* atom) {
    for (const RDKit::Bond* bond : molecule.atomBonds(atom)) {
        const RDKit::Atom* other = bond->getOtherAtom(atom);
        if (bond->getBondType() == RDKit::Bond::DOUBLE && other->getAtomicNum() == 8) {
            return other;
        }
    }
    return nullptr;
}

// Within about 17 degrees of a right angle the reference's torsion says
// neither cis nor trans.
constexpr double leastCosine = 0.3;

}  // namespace

AmideGeometry::AmideGeometry(const RDKit::ROMol& molecule, const Miravel::ConformerStructure& reference) {
    for (const RDKit::Bond* bond : molecule.bonds()) {
        if (bond->getBondType() != RDKit::Bond::SINGLE) {
            continue;
        }
        // Either end of the bond may be the carbonyl carbon, so both orders are tried.
        for (const RDKit::Atom* carbon : {bond->getBeginAtom(), bond->getEndAtom()}) {
            const RDKit::Atom* nitrogen = bond->getOtherAtom(carbon);
            const RDKit::Atom* oxygen = carbon->getAtomicNum() == 6 ? CarbonylOxygen(molecule, carbon) : nullptr;
            if (oxygen == nullptr || nitrogen->getAtomicNum() != 7 || nitrogen->getIsAromatic()) {
                continue;
            }
            // The first heavy neighbour of N beside the carbon, in index
            // order, so that every structure measures the same torsion.
            const RDKit::Atom* outer = nullptr;
            for (const RDKit::Atom* neighbour : molecule.atomNeighbors(nitrogen)) {
                if (neighbour != carbon && neighbour->getAtomicNum() > 1 &&
                    (outer == nullptr || neighbour->getIdx() < outer->getIdx())) {
                    outer = neighbour;
                }
            }
            if (outer == nullptr) {
                continue;
            }
            Amide amide;
            const RDKit::Atom* atoms[4] = {oxygen, carbon, nitrogen, outer};
            for (int k = 0; k < 4; ++k) {
                amide.atoms[k] = static_cast<int>(atoms[k]->getIdx()) + 1;
            }
            const double cosine = Cosine(amide, reference);
            // A cosine of 0.2 (about 78 degrees) leaves the amide out, so Matches does not test
            // it; -0.9 stores it as trans.
            if (std::fabs(cosine) >= leastCosine) {
                amide.cis = cosine > 0.0;
                amides.push_back(amide);
            }
        }
    }
}

bool AmideGeometry::Matches(const Miravel::ConformerStructure& structure) const {
    for (const Amide& amide : amides) {
        // Only the sign counts here, with no margin: 0.1 passes as cis, 0 or less as trans. With
        // no amides stored, every structure matches.
        if ((Cosine(amide, structure) > 0.0) != amide.cis) {
            return false;
        }
    }
    return true;
}

double AmideGeometry::Cosine(const Amide& amide, const Miravel::ConformerStructure& structure) {
    const Miravel::CPoint3d& a = structure.GetAtom(amide.atoms[0])->Coord();
    const Miravel::CPoint3d& b = structure.GetAtom(amide.atoms[1])->Coord();
    const Miravel::CPoint3d& c = structure.GetAtom(amide.atoms[2])->Coord();
    const Miravel::CPoint3d& d = structure.GetAtom(amide.atoms[3])->Coord();
    const Miravel::CPoint3d b1 = b - a;
    const Miravel::CPoint3d b2 = c - b;
    const Miravel::CPoint3d b3 = d - c;
    const Miravel::CPoint3d n1 = b1.Cross(b2, false);
    const Miravel::CPoint3d n2 = b2.Cross(b3, false);
    const double lengths = n1.Length() * n2.Length();
    // The torsion is the angle between the normals of planes O-C-N and C-N-X: 1 with X on the
    // oxygen's side, -1 opposite. Three atoms in line give a zero normal; returning 0 avoids
    // dividing by it.
    return lengths > 0.0 ? n1.Dot(n2) / lengths : 0.0;
}

}  // namespace VelkorHost
