#include "SystematicWithFallBack.h"

#include <stdexcept>
#include <string>

#include "MoleculeShapes.h"
#include "StochasticFromShapes.h"
#include <velkor/CException.h>

namespace VelkorHost {

namespace {

// Why a systematic search kept nothing.
std::string NothingKept(const StageCount& count) {
    if (count.generated == 0) {
        return "no combination passed the search's tests";
    }
    return "none of its " + std::to_string(count.generated) + " conformers was kept, " +
           std::to_string(count.stereoChanged) + " of them another stereoisomer";
}

// The stochastic search from each ring shape after a systematic search that
// kept nothing (`why`), and the input when that keeps nothing either.
void FallBack(MoleculeRun& run, const RingShapes* known, const std::string& why) {
    const SearchSettings& settings = run.settings;
    RunStochastic(run, settings.stochastic, known != nullptr ? *known : FindShapes(run), run.budget);
    const std::string what = std::string("fell back to ") +
                             (settings.stochastic == SearchMethod::Random ? "random sampling" : "Monte Carlo") +
                             " from each ring shape";
    if (run.ensemble.Empty() && !run.Stopped()) {
        run.KeepStart(why + what + "; the minimised input is the only conformer");
    } else {
        run.outcome.warnings.push_back(why + what);
    }
}

}  // namespace

void RunSystematicOrFallBack(MoleculeRun& run, const RingShapes* known) {
    const SearchSettings& settings = run.settings;
    MoleculeOutcome& outcome = run.outcome;
    outcome.method = SearchMethod::Systematic;
    SystematicModel model = ModelForSystematicSearch(run.molecule, run.base, settings.rigidRings, settings.steps);
    outcome.torsions =
        static_cast<int>(model.structure.Torsions().size()) - (run.core ? run.core->HeldTorsions(model.structure) : 0);
    if (model.structure.Torsions().empty()) {
        // Ring shapes found otherwise are the conformers then.
        if (known == nullptr || known->shapes.empty()) {
            run.KeepStart("no rotatable torsions: the input is the only conformer");
        }
        return;
    }
    if (settings.anchorAtom > 0 && static_cast<std::size_t>(settings.anchorAtom) > model.structure.Atoms().size()) {
        throw std::runtime_error("the anchor atom " + std::to_string(settings.anchorAtom) +
                                 " names no atom: the molecule has " + std::to_string(model.structure.Atoms().size()));
    }
    const StageReport report = run.Report();
    // Ring shapes already in the ensemble do not count as the search's own.
    const bool seeded = !run.ensemble.Empty();
    const auto keptNothing = [&](const StageCount& count) {
        return run.ensemble.Empty() || (seeded && count.generated == 0);
    };
    Velkor::CSearchSystematic& search = run.searches.Systematic();
    const StageCount first = RunSystematic(search, model, run.Systematic(run.SettingsScreening()), run.Target(report));
    std::string reason;
    if (first.tooManyCombinations) {
        if (!settings.coarsen) {
            throw Properties::CException(first.refusal, 0);
        }
        reason = "its grids hold too many combinations even coarsened";
    } else {
        run.Add(first);
    }
    if (!keptNothing(first) || run.Stopped()) {
        return;
    }
    if (reason.empty()) {
        reason = NothingKept(first);
    }
    const std::string why = "the systematic search kept nothing (" + reason + "); ";
    if (first.generated == 0 && run.SettingsScreening().Any()) {
        const StageCount lighter =
            RunSystematic(search, model, run.Systematic(run.LighterScreening()), run.Target(report));
        if (!lighter.tooManyCombinations) {
            run.Add(lighter);
        }
        if (!keptNothing(lighter)) {
            outcome.warnings.push_back(why + "searched again with a lighter steric screen");
            return;
        }
        if (run.Stopped()) {
            return;
        }
    }
    FallBack(run, known, why);
}

void RunSystematicFromShapes(MoleculeRun& run, const RingShapes& rings) {
    // The shapes are minima already: the systematic search's conformers
    // that slide into them stop there, and its fallback starts from them
    // instead of finding them again.
    for (const KeptConformer& shape : rings.shapes) {
        run.ensemble.Add(shape.structure, shape.energy);
    }
    RunSystematicOrFallBack(run, &rings);
    // Its screen and ring closures leave few conformers of fused or crowded
    // rings, and it turns the chains of the input's ring shape alone; the
    // rest of the budget goes to the stochastic search from the ring shapes,
    // which reaches the others. The embeddings count for nothing there; an
    // explicit systematic search (whose budget is that of its fallback)
    // spends auto's.
    MoleculeOutcome& outcome = run.outcome;
    const int share = run.settings.method == SearchMethod::Auto ? run.budget : BudgetByTorsions(run.base, run.core);
    const int left = share - (outcome.generated - run.embeddingsDrawn);
    if (rings.flexible && left > 0 && outcome.method == SearchMethod::Systematic && !run.Stopped()) {
        const int torsions = outcome.torsions;
        RunStochastic(run, run.settings.stochastic, rings, left);
        outcome.method = SearchMethod::Systematic;
        outcome.torsions = torsions;
    }
}

}  // namespace VelkorHost
