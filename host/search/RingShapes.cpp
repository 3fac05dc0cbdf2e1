#include "RingShapes.h"

namespace VelkorHost {

namespace {

// The shapes that the rings of `model` close in on its grids.
RingShapes SearchShapes(Velkor::CSearchSystematic& search, SystematicModel& model, const SystematicRun& run,
                        const EnsembleLimits& limits, ConformerRms& rms, const SearchedMolecule& searched,
                        const QueueFor& queueFor, const ClientSettings& client, const StageReport& report,
                        std::vector<std::string>& warnings) {
    RingShapes found;
    found.flexible = true;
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
    if (found.count.heldRings > 0) {
        const int held = found.count.heldRings;
        warnings.push_back("the rings have too many shapes to enumerate together; " + std::to_string(held) +
                           (held == 1 ? " of them keeps" : " of them keep") + " the input's");
    }
    found.shapes = shapes.Conformers();
    if (queue) {
        found.minimization = queue->Counts();
    }
    return found;
}

void AddCounts(MinimizationCounts& to, const MinimizationCounts& from) {
    to.sameStart += from.sameStart;
    to.settled += from.settled;
    to.outOfWindow += from.outOfWindow;
    to.minimized += from.minimized;
}

// Finer than the 30 degrees of other rings: the one or two torsions of its
// own that a bridged system's second ring keeps must each come within a few
// degrees of a shape for its closure to pass.
constexpr double bridgedStep = 15.0;

}  // namespace

RingShapes FindRingShapes(Velkor::CSearchSystematic& search, const RDKit::ROMol& molecule,
                          const Miravel::ConformerStructure& base, const GridSteps& steps, const SystematicRun& run,
                          const EnsembleLimits& limits, ConformerRms& rms, const SearchedMolecule& searched,
                          const QueueFor& queueFor, const ClientSettings& client, const StageReport& report,
                          std::vector<std::string>& warnings) {
    SystematicModel model = ModelForSystematicSearch(molecule, base, false, steps);
    if (!model.FlexesRings()) {
        return RingShapes{};
    }
    const bool bridged = model.bridged;
    RingShapes found = SearchShapes(search, model, run, limits, rms, searched, queueFor, client, report, warnings);
    if (!bridged || found.shapes.size() != 1 || steps.bridged > 0.0 || found.count.stop != EnsembleClient::Stop::None) {
        return found;
    }
    // A bridged system that closed in one shape alone (as a boat tropane,
    // whose chair lies between the grid's values) is searched again on a
    // finer grid, which holds the coarser one's values: both grids start
    // at the input's shape.
    GridSteps finer = steps;
    finer.bridged = bridgedStep;
    SystematicModel fine = ModelForSystematicSearch(molecule, base, false, finer);
    RingShapes again = SearchShapes(search, fine, run, limits, rms, searched, queueFor, client, report, warnings);
    again.count.Add(found.count);
    AddCounts(again.minimization, found.minimization);
    return again;
}

}  // namespace VelkorHost
