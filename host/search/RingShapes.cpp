#include "RingShapes.h"

namespace VelkorHost {

RingShapes FindRingShapes(Velkor::CSearchSystematic& search, const RDKit::ROMol& molecule,
                          const Miravel::ConformerStructure& base, const GridSteps& steps, const SystematicRun& run,
                          const EnsembleLimits& limits, ConformerRms& rms, const SearchedMolecule& searched,
                          const ClientSettings& client, const StageReport& report, std::vector<std::string>& warnings) {
    RingShapes found;
    SystematicModel model = ModelForSystematicSearch(molecule, base, false, steps);
    found.flexible = model.FlexesRings();
    if (!found.flexible) {
        return found;
    }
    FixChains(model);
    SystematicRun ringRun = run;
    ringRun.coarsen = true;
    // The ring search reports nothing of its own: its counts and notices
    // belong to the molecule's search.
    std::vector<std::string> notices;
    ConformerEnsemble shapes(limits, rms);
    try {
        for (;;) {
            const StageCount count = RunSystematic(search, model, ringRun, searched, shapes, client, report, notices);
            found.count.generated += count.generated;
            found.count.stereoChanged += count.stereoChanged;
            found.count.stop = count.stop;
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
    return found;
}

}  // namespace VelkorHost
