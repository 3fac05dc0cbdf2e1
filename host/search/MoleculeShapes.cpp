#include "MoleculeShapes.h"

#include <utility>

namespace VelkorHost {

RingShapes FindShapes(MoleculeRun& run) {
    const SearchSettings& settings = run.settings;
    if (settings.rigidRings) {
        return RingShapes{};
    }
    // Shapes no further apart than the ensemble's own threshold would be
    // duplicates in it as well; the window is the ensemble's too. The rings
    // get the grid on which they close, whatever the search's own steps,
    // and the library's messages about this inner search stay unsaid.
    ClientSettings client = settings.client;
    client.relayMessages = false;
    const SystematicRun systematic = run.Systematic(run.SettingsScreening());
    const QueueFor queueFor = [&run](const ConformerEnsemble& shapes) { return run.CreateQueue(shapes); };
    const StageReport report = run.Report();
    const ShapeSearch search{run.searches.Systematic(),
                             run.molecule,
                             run.base,
                             systematic,
                             settings.limits,
                             run.rms,
                             run.searched,
                             queueFor,
                             client,
                             report,
                             run.outcome.warnings};
    RingShapes rings = FindRingShapes(search, GridSteps{});
    run.Add(rings.count);
    run.Add(rings.minimization);
    if (run.embedded.Empty() || run.Stopped()) {
        return rings;
    }
    EmbeddedShapes seeded =
        EmbedRingShapes(run.molecule, run.embedded, run.searched, rings.shapes, settings.limits,
                        settings.ringEmbeddings > 0 ? settings.ringEmbeddings : run.embedded.Embeddings(),
                        settings.seed, settings.client);
    MoleculeOutcome& outcome = run.outcome;
    outcome.generated += seeded.embedded;
    outcome.minimized += seeded.minimized;
    outcome.stereoChanged += seeded.rejected;
    if (outcome.stop == EnsembleClient::Stop::None) {
        outcome.stop = seeded.stop;
    }
    run.embeddingsDrawn = seeded.embedded;
    if (seeded.embedded > 0) {
        rings.flexible = true;
        rings.shapes = std::move(seeded.shapes);
    }
    return rings;
}

}  // namespace VelkorHost
