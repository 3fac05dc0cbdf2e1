/*
 * Runs a stochastic search from each ring shape, or from the base when there is none, and collects
 * the conformers in the run's ensemble. The torsions are found once, on a copy of the base; each
 * start combines them with its own atom positions. Each start has its own client, whose counts
 * join the run's after it has finished.
 */
#include "StochasticFromShapes.h"

#include <algorithm>
#include <vector>

#include "RecordLoop.h"
#include <velkor/CFindTorsions.h>

namespace VelkorHost {

void RunStochastic(MoleculeRun& run, SearchMethod method, const RingShapes& rings, int conformers) {
    MoleculeOutcome& outcome = run.outcome;
    outcome.method = method;
    Miravel::ConformerStructure structure = run.base;
    Velkor::CFindTorsions finder;
    finder.FindTorsions(structure);
    if (run.core) {
        run.core->DropHeldTorsions(structure);
    }
    structure.CalculateTorsionAngles();
    // Done before the early return below, so that a molecule with nothing to rotate still yields
    // its ring shapes.
    for (const KeptConformer& shape : rings.shapes) {
        run.ensemble.Add(shape.structure, shape.energy);
    }
    outcome.torsions = static_cast<int>(structure.Torsions().size());
    if (structure.Torsions().empty()) {
        // Flexible rings that found no shape leave the input to the caller.
        if (!rings.flexible) {
            run.KeepStart("no rotatable torsions: the input is the only conformer");
        }
        return;
    }
    std::vector<const Miravel::ConformerStructure*> starts;
    for (const KeptConformer& shape : rings.shapes) {
        starts.push_back(&shape.structure);
    }
    if (starts.empty()) {
        starts.push_back(&run.base);
    }
    const std::size_t budget = static_cast<std::size_t>(std::max(conformers, 1));
    // With five shapes and a budget of three only the first three start a run, so no share is
    // zero.
    starts.resize(std::min(starts.size(), budget));
    Miravel::IConformerSearch& search = run.searches.Of(method);
    const int seed = run.settings.seed;
    for (std::size_t k = 0; k < starts.size() && !run.Stopped(); ++k) {
        // The first starts take the remainder: 10 conformers over 4 starts give 3, 3, 2 and 2.
        const std::size_t share = budget / starts.size() + (k < budget % starts.size() ? 1 : 0);
        // A seed of -1 is passed on as it is; others differ per start, 7 giving 7, 8, 9.
        run.searches.SetStochasticRun(method, static_cast<int>(share), seed == -1 ? -1 : seed + static_cast<int>(k));
        Miravel::ConformerStructure start = structure;
        start.CopyAtomPositions(*starts[k]);
        // The angles still belong to the base until they are recalculated from the copied
        // positions.
        start.CalculateTorsionAngles();
        EnsembleClient client(run.searched, run.ensemble, run.progress, run.settings.client,
                              RecordLabel(outcome.location), DescribeLocation(outcome.location));
        client.MinimizeThrough(run.queue.get());
        search.SetClient(&client);
        search.SetReferenceStructure(start);
        search.Search();
        // The client ends with this pass of the loop, while the search object lives on.
        search.SetClient(nullptr);
        client.Finish();
        StageCount count;
        count.Add(client, run.queue.get());
        run.Add(count);
    }
}

}  // namespace VelkorHost
