// The end of a molecule's search: a word on the rings that kept the input's
// shape, and the mirror images of the conformers where they are conformers
// of the same molecule.
#pragma once

#include <vector>

#include "MoleculeRun.h"

namespace VelkorHost {

// Sizes of the rings that keep the input's shape in this run.
std::vector<unsigned int> RigidRingSizes(const MoleculeRun& run);

// Warns of rigid rings (unless asked for), then offers the ensemble the
// mirror images of its conformers, except after an interrupt, when the
// input is the conformer of last resort, or when rings keep the input's
// shape (they would turn over in the image).
void OfferMirrorImages(MoleculeRun& run);

}  // namespace VelkorHost
