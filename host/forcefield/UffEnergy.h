// RDKit's UFF as the energy of a molecule: for molecules that MMFF94 cannot
// type (metals, unusual valences) and when a user asks for it.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include <GraphMol/ROMol.h>

#include "EnergyFunction.h"

namespace VelkorHost {

// The force field of the molecule, which must outlive it (RDKit's force
// field points into its conformer); every non-bonded pair is kept,
// fragments included. Atom types
// are those of RDKit's UFF typer; where it has none (a metal in a
// coordination UFF does not name, a dative nitrogen), the element's type
// whose coordination is nearest the atom's number of neighbours. Throws
// UffUntyped when an element has no UFF type at all. RDKit's typer notices
// are not logged.
std::unique_ptr<EnergyFunction> BuildUffEnergy(RDKit::ROMol& molecule);

// "UFF has no parameters for atom N (El)".
class UffUntyped : public std::runtime_error {
public:
    explicit UffUntyped(const std::string& atom);
    // "atom N (El)".
    const std::string& Atom() const { return atom; }

private:
    std::string atom;
};

}  // namespace VelkorHost
