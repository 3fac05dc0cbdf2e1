/*
 * Detects lost bond orders by comparing geometry with bonding: a neutral carbon with three single
 * bonds should stand out of its neighbours' plane. The bond test runs before the distance is
 * measured, because the distance code has room for exactly three neighbours. The first carbon that
 * lies too flat ends the check with an exception.
 */
#include "BondOrderCheck.h"

#include <GraphMol/Conformer.h>
#include <RDGeneral/types.h>

#include <cmath>
#include <stdexcept>
#include <string>

namespace VelkorHost {

namespace {

bool HasThreeSingleBonds(const RDKit::ROMol& molecule, const RDKit::Atom& atom) {
    if (atom.getDegree() != 3) {
        return false;
    }
    for (const RDKit::Bond* bond : molecule.atomBonds(&atom)) {
        if (bond->getBondType() != RDKit::Bond::SINGLE) {
            return false;
        }
    }
    return true;
}

// Distance of the centre from the plane through its three neighbours.
double OffsetFromNeighbourPlane(const RDKit::ROMol& molecule, const RDKit::Conformer& conformer,
                                const RDKit::Atom& atom) {
    RDGeom::Point3D neighbours[3];
    int count = 0;
    for (const RDKit::Atom* neighbour : molecule.atomNeighbors(&atom)) {
        neighbours[count++] = conformer.getAtomPos(neighbour->getIdx());
    }
    // The cross product is perpendicular to the plane; scaled to length one, its dot product with
    // the centre's offset is the distance. For neighbours (0,0,0), (1,0,0), (0,1,0) and a centre
    // at height 0.1 the result is 0.1, below the 0.15 limit.
    RDGeom::Point3D normal = (neighbours[1] - neighbours[0]).crossProduct(neighbours[2] - neighbours[0]);
    const double length = normal.length();
    if (length < 1e-6) {
        return 0.0;  // neighbours on a line: no plane to stand out of
    }
    normal /= length;
    return std::fabs(normal.dotProduct(conformer.getAtomPos(atom.getIdx()) - neighbours[0]));
}

}  // namespace

void CheckBondOrdersGiven(const RDKit::ROMol& molecule) {
    if (molecule.getNumConformers() == 0) {
        return;
    }
    const RDKit::Conformer& conformer = molecule.getConformer();
    for (const RDKit::Atom* atom : molecule.atoms()) {
        // Charged carbons are passed over because a carbocation is flat with three single bonds.
        if (atom->getAtomicNum() != 6 || atom->getFormalCharge() != 0 || !HasThreeSingleBonds(molecule, *atom)) {
            continue;
        }
        if (OffsetFromNeighbourPlane(molecule, conformer, *atom) < trigonalCarbonOffset) {
            throw std::runtime_error("carbon atom " + std::to_string(atom->getIdx() + 1) +
                                     " is trigonal but has three single bonds: the record gives no bond "
                                     "orders (CONECT records); give the molecule as SD, MOL2 or SMILES");
        }
    }
}

}  // namespace VelkorHost
