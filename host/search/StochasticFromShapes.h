// Random sampling or Monte Carlo from each distinct ring shape of a
// molecule, the shapes sharing the conformer budget.
#pragma once

#include "MoleculeRun.h"
#include "RingShapes.h"

namespace VelkorHost {

// The shapes join the ensemble first; each then starts a run of `method`
// with its share of `conformers` (the base starts the one run when there
// are no shapes). The outcome's method and torsions become this search's.
// A molecule without rotatable torsions keeps the input unless its rings
// are flexible.
void RunStochastic(MoleculeRun& run, SearchMethod method, const RingShapes& rings, int conformers);

}  // namespace VelkorHost
