// Auto's choice per molecule: the systematic search when its grids promise
// no more conformers than the budget, otherwise the stochastic search, both
// from the molecule's ring shapes.
#pragma once

#include "MoleculeRun.h"
#include "RingShapes.h"

namespace VelkorHost {

// The conformers the systematic search would make: a few per distinct ring
// shape (`shapes`, at least one) and combination of the chains' grids,
// fewer where its screen rejects them.
double ExpectedSystematicConformers(const MoleculeRun& run, std::size_t shapes);

// Whether auto runs the systematic search for these ring shapes.
bool AutoChoosesSystematic(const MoleculeRun& run, const RingShapes& rings);

// Finds the ring shapes, then runs the method of auto's choice from them.
void RunAuto(MoleculeRun& run);

}  // namespace VelkorHost
