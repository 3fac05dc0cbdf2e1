// AutoDock's PDBQT files as PDB text that RDKit reads: the AutoDock atom
// type in columns 78-79 gives the element, written where PDB keeps it.
#pragma once

#include <string>

namespace VelkorHost {

// The element symbol of an AutoDock atom type ("A" aromatic carbon -> "C",
// "OA" -> "O", "NA"/"NS" -> "N", "HD"/"HS" -> "H", "SA" -> "S", "CG0" -> "C",
// "Cl"/"CL" -> "Cl", ...). Throws std::runtime_error for a type that names
// no element (the "G0".."G9" ring-closure dummies among them).
std::string AutoDockElement(const std::string& type);

// One PDBQT model as a PDB block: ATOM and HETATM records keep columns 1-66
// (names, residue, coordinates, occupancy, B-factor) and get the element in
// columns 77-78; CONECT records stay; the torsion tree (ROOT, BRANCH,
// TORSDOF ...) and remarks are dropped. Throws std::runtime_error for an
// atom record without an atom type.
std::string PdbqtToPdb(const std::string& text);

}  // namespace VelkorHost
