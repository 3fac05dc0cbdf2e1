// The systematic search of a molecule, and what follows when it keeps
// nothing: the search again with a lighter screen, then the stochastic
// search from each ring shape, and the input as the last resort.
#pragma once

#include "MoleculeRun.h"
#include "RingShapes.h"

namespace VelkorHost {

// The systematic search over every torsion the grids turn, from the ring
// shapes `known` when they have been found already (null: the fallback
// finds them). The grids' count is asked before anything is searched: too
// many combinations even coarsened go straight to the fallback, and are an
// error when coarsening is not allowed.
void RunSystematicOrFallBack(MoleculeRun& run, const RingShapes* known = nullptr);

// RunSystematicOrFallBack from the ring shapes `rings`, which join the
// ensemble first; then, where the rings are flexible, the stochastic search
// from each shape with what is left of the budget.
void RunSystematicFromShapes(MoleculeRun& run, const RingShapes& rings);

}  // namespace VelkorHost
