/*
 * Finds a molecule's ring shapes once, weighs the expected systematic conformers against the
 * budget, and hands the same shapes to the search chosen.
 */
#include "AutoChoice.h"

#include <algorithm>

#include "MoleculeShapes.h"
#include "StochasticFromShapes.h"
#include "SystematicWithFallBack.h"

namespace VelkorHost {

double ExpectedSystematicConformers(const MoleculeRun& run, std::size_t shapes) {
    const SystematicModel model = ModelForSystematicSearch(run.molecule, run.base, true, run.settings.steps);
    // With no ring shapes the chains still count: 27 combinations and 0 shapes give 27, which a
    // budget of 27 still accepts.
    return model.ChainCombinations() * static_cast<double>(std::max<std::size_t>(shapes, 1));
}

bool AutoChoosesSystematic(const MoleculeRun& run, const RingShapes& rings) {
    return ExpectedSystematicConformers(run, rings.shapes.size()) <= run.budget;
}

void RunAuto(MoleculeRun& run) {
    const RingShapes rings = FindShapes(run);
    if (AutoChoosesSystematic(run, rings)) {
        RunSystematicFromShapes(run, rings);
    } else {
        RunStochastic(run, run.settings.stochastic, rings, run.budget);
    }
}

}  // namespace VelkorHost
