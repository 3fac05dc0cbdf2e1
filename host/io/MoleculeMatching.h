// Maps the atoms of a probe molecule onto those of a reference by graph
// matching, so that a probe that lists the atoms of the same molecule in
// another order (as docking programs often write them) can be compared.
#pragma once

#include <GraphMol/ROMol.h>

#include "MoleculeConversion.h"

namespace VelkorHost {

// For every atom of the reference (every heavy atom when `hydrogens` is
// false), in the reference's order, the probe atom that takes its place,
// under the reference atom's id (as AllAtoms or HeavyAtoms of the reference
// give it). Elements and bonds (order and aromaticity) must agree, atom for
// atom; charges, isotopes and stereochemistry are not compared. A probe in
// the reference's own order is kept in it. Throws std::runtime_error with
// the reason when the probe is not the same molecule.
AtomSelection MatchToReference(const RDKit::ROMol& reference, const RDKit::ROMol& probe, bool hydrogens);

}  // namespace VelkorHost
