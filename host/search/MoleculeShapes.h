// The ring shapes a molecule's searches start from: those the grids close
// in, and those of embeddings where the molecule has rings that the grids
// flex badly or not at all.
#pragma once

#include "MoleculeRun.h"
#include "RingShapes.h"

namespace VelkorHost {

// None when the run keeps rings rigid. The counts go into the outcome.
RingShapes FindShapes(MoleculeRun& run);

}  // namespace VelkorHost
