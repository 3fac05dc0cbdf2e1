// PDB and PDBQT files give bond orders only through repeated CONECT records;
// without them every bond reads as single and a benzene ring becomes a
// cyclohexane skeleton, a different molecule once hydrogens are added.
#pragma once

#include <GraphMol/ROMol.h>

namespace VelkorHost {

// A carbon lying this close (Angstrom) to the plane of its three neighbours
// is trigonal; a tetrahedral one lies about half an Angstrom out of it.
constexpr double trigonalCarbonOffset = 0.15;

// Throws std::runtime_error naming the first carbon (1-based, as in the file)
// with three single bonds and a trigonal geometry: its multiple bond was lost.
void CheckBondOrdersGiven(const RDKit::ROMol& molecule);

}  // namespace VelkorHost
