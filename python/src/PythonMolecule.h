// RDKit molecules between Python and C++. Molecules passed in are used in
// place, through RDKit's own Python wrapper (no copy, no text); molecules
// handed out are RDKit binary pickles unpickled by rdkit.Chem.Mol.
#pragma once

#include <GraphMol/ROMol.h>
#include <pybind11/pybind11.h>

namespace VelkorPython {

// The C++ molecule inside an rdkit.Chem.Mol. Throws pybind11::type_error
// (TypeError) for anything else; `what` names the argument in the message.
RDKit::ROMol& MoleculeOf(pybind11::handle object, const char* what);

// A new rdkit.Chem.Mol holding a copy of the molecule with its properties,
// those of its conformers included, and coordinates in double precision.
pybind11::object ToPython(const RDKit::ROMol& molecule);

}  // namespace VelkorPython
