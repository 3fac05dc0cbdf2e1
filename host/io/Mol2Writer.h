// Tripos MOL2 records of RDKit molecules: SYBYL atom and bond types from the
// molecule's perceived chemistry, formal charges as the atoms' charges, and
// the molecule's data items in the record's comment line.
#pragma once

#include <ostream>
#include <string>

#include <GraphMol/ROMol.h>

namespace VelkorHost {

// One record of the molecule's conformer (it must have one).
void WriteMol2(std::ostream& out, const RDKit::ROMol& molecule);

// The SYBYL type of an atom ("C.ar", "N.am", "O.co2", ...).
std::string SybylType(const RDKit::Atom& atom);

}  // namespace VelkorHost
