#include "FragmentPlacement.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <GraphMol/MolOps.h>
#include <GraphMol/PeriodicTable.h>

namespace VelkorHost {

namespace {

// Beyond the exact contact, so that rounding never leaves a pair closer.
constexpr double contactMargin = 0.01;

// The axes and the cube's diagonals: enough choice for a compact placement
// without depending on the fragments' shapes.
std::vector<RDGeom::Point3D> Directions() {
    std::vector<RDGeom::Point3D> directions;
    for (int x = -1; x <= 1; ++x) {
        for (int y = -1; y <= 1; ++y) {
            for (int z = -1; z <= 1; ++z) {
                const int nonZero = (x != 0) + (y != 0) + (z != 0);
                if (nonZero == 1 || nonZero == 3) {
                    RDGeom::Point3D direction(x, y, z);
                    direction.normalize();
                    directions.push_back(direction);
                }
            }
        }
    }
    return directions;
}

// How far `moving` (already centred on the placed atoms' centre) must go
// along `direction` until none of its atoms is within contact distance of
// a placed atom: beyond the farther root of |w - t d| = contact for every
// pair, w being the vector from the moving atom to the placed one.
double Clearance(const RDKit::ROMol& molecule, const RDKit::Conformer& conformer, const std::vector<int>& placed,
                 const std::vector<int>& moving, const RDGeom::Point3D& direction) {
    double needed = 0.0;
    for (int m : moving) {
        const RDGeom::Point3D& q = conformer.getAtomPos(m);
        for (int p : placed) {
            const RDGeom::Point3D w = conformer.getAtomPos(p) - q;
            const double contact = ContactDistance(*molecule.getAtomWithIdx(m), *molecule.getAtomWithIdx(p));
            const double along = w.dotProduct(direction);
            const double discriminant = along * along - w.lengthSq() + contact * contact;
            if (discriminant > 0.0) {
                needed = std::max(needed, along + std::sqrt(discriminant));
            }
        }
    }
    return needed;
}

void Translate(RDKit::Conformer& conformer, const std::vector<int>& atoms, const RDGeom::Point3D& shift) {
    for (int atom : atoms) {
        conformer.setAtomPos(atom, conformer.getAtomPos(atom) + shift);
    }
}

RDGeom::Point3D Centre(const RDKit::Conformer& conformer, const std::vector<int>& atoms) {
    RDGeom::Point3D sum(0.0, 0.0, 0.0);
    for (int atom : atoms) {
        sum += conformer.getAtomPos(atom);
    }
    return sum / static_cast<double>(atoms.size());
}

}  // namespace

double ContactDistance(const RDKit::Atom& a, const RDKit::Atom& b) {
    const RDKit::PeriodicTable& table = *RDKit::PeriodicTable::getTable();
    return table.getRvdw(a.getAtomicNum()) + table.getRvdw(b.getAtomicNum());
}

void PlaceFragmentsApart(const RDKit::ROMol& molecule, RDKit::Conformer& conformer) {
    std::vector<std::vector<int>> fragments;
    if (RDKit::MolOps::getMolFrags(molecule, fragments) < 2) {
        return;
    }
    std::stable_sort(fragments.begin(), fragments.end(),
                     [](const std::vector<int>& a, const std::vector<int>& b) { return a.size() > b.size(); });
    static const std::vector<RDGeom::Point3D> directions = Directions();
    std::vector<int> placed = fragments.front();
    for (std::size_t f = 1; f < fragments.size(); ++f) {
        const std::vector<int>& moving = fragments[f];
        Translate(conformer, moving, Centre(conformer, placed) - Centre(conformer, moving));
        double shortest = std::numeric_limits<double>::infinity();
        RDGeom::Point3D best = directions.front();
        for (const RDGeom::Point3D& direction : directions) {
            const double distance = Clearance(molecule, conformer, placed, moving, direction);
            if (distance < shortest) {
                shortest = distance;
                best = direction;
            }
        }
        Translate(conformer, moving, best * (shortest + contactMargin));
        placed.insert(placed.end(), moving.begin(), moving.end());
    }
}

}  // namespace VelkorHost
