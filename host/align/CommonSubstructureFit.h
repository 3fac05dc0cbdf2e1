// The RMS deviation of two different molecules over their largest common
// substructure (elements and connections), as a crystal ligand with missing
// atoms is compared with a docked pose.
#pragma once

#include <cstddef>

#include <GraphMol/ROMol.h>

#include "MoleculeAligner.h"

namespace VelkorHost {

struct CommonSubstructureFit {
    // The superposition of the probe's common atoms onto the reference's
    // (the identity when measured in place).
    AlignResult result;
    // (probe atom, reference atom) of the best pairing, RDKit indices.
    AtomMapping mapping;
};

// The largest common substructure of the two molecules' atoms (heavy atoms
// alone without `hydrogens`) by RDKit's FMCS on elements and connections,
// with the lowest RMS over every way it sits in each molecule: superposed,
// or where the molecules stand (`inPlace`). First conformers of both. Throws
// std::runtime_error when fewer than three atoms are common or the search
// for the substructure ran out of `timeoutSeconds`.
CommonSubstructureFit FitOnCommonSubstructure(const RDKit::ROMol& reference, const RDKit::ROMol& probe, bool hydrogens,
                                              bool inPlace, unsigned int timeoutSeconds = 30);

}  // namespace VelkorHost
