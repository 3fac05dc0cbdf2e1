// Geometry that no force field or torsion angle can work with, found before
// either sees it.
#pragma once

#include <GraphMol/ROMol.h>

namespace VelkorHost {

// Atoms closer than this (Angstrom) count as at one place; no two real atoms
// come within a tenth of an Angstrom of each other.
constexpr double coincidenceDistance = 0.01;

// Throws std::runtime_error naming the first two atoms (1-based, as in the
// file) of the molecule's conformer that are at one place.
void CheckDistinctPositions(const RDKit::ROMol& molecule);

}  // namespace VelkorHost
