#include "RingShapes.h"

namespace VelkorHost {

RingShapes FindRingShapes(Velkor::CSearchSystematic& search, const RDKit::ROMol& molecule,
                          const Miravel::ConformerStructure& base, const GridSteps& steps, const SystematicRun& run,
                          const EnsembleLimits& limits, ConformerRms& rms, const SearchedMolecule& searched,
                          const QueueFor& queueFor, const ClientSettings& client, const StageReport& report,
                          std::vector<std::string>& warnings) {
    RingShapes found;
    SystematicModel model = ModelForSystematicSearch(molecule, base, false, steps);
    found.flexible = model.FlexesRings();
    if (!found.flexible) {
        return found;
    }
    FixChains(model);
    SystematicRun ringRun = run;
    ringRun.coarsen = true;
    // Notices of coarsened ring grids would only puzzle the user of a search
    // that has no grids: they are dropped.
    std::vector<std::string> notices;
    ConformerEnsemble shapes(limits, rms);
    const std::unique_ptr<MinimizationQueue> queue = queueFor(shapes);
    try {
        for (;;) {
            const StageCount count =
                RunSystematic(search, model, ringRun, searched, shapes, queue.get(), client, report, notices);
            found.count.Add(count);
            if (!shapes.Empty() || count.stop != EnsembleClient::Stop::None || !ringRun.screening.Any()) {
                break;
            }
            // The chains stand still, so a substituent the screen finds in the
            // way of a ring shape cannot turn aside: let minimisation settle it.
            ringRun.screening = Screening{};
        }
    } catch (const Properties::CException&) {
        if (!TooManyCombinations(search)) {
            throw;
        }
        warnings.push_back("the rings have too many shapes to enumerate; they keep the input's");
        return found;
    }
    found.shapes = shapes.Conformers();
    if (queue) {
        found.minimization = queue->Counts();
    }
    return found;
}

}  // namespace VelkorHost
