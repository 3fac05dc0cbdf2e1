#include "MoleculeRun.h"

#include <algorithm>
#include <utility>

#include "MoleculeConversion.h"
#include "RecordLoop.h"
#include <velkor/CFindTorsions.h>
#include <velkor/CSearchRandomSampling.h>
#include <velkor/CSearchSystematic.h>

namespace VelkorHost {

namespace {

// The conformer budget of auto when none is asked for. Minimisation takes
// nearly all of a search's time and every conformer kept costs one, so the
// budget grows with the torsions. Measured with bench/search_vs_etkdg.py on
// the CDK2 ligands and 112 NCI molecules of 0 to 15 rotatable bonds: from 5
// per torsion (at least 25) to 8 (at least 50), the molecules whose lowest
// minimum lies more than 1 kcal/mol above the best found went from 28 to
// 18; the cap of 100 keeps molecules of 13 and more torsions, whose every
// minimisation costs most, at under half of ETKDG's time.
int BudgetFor(int torsions) {
    constexpr int fewest = 50;
    constexpr int perTorsion = 8;
    constexpr int most = 100;
    return std::clamp(perTorsion * torsions, fewest, most);
}

}  // namespace

int BudgetByTorsions(const Miravel::ConformerStructure& base, const std::optional<FixedCore>& core) {
    Miravel::ConformerStructure structure = base;
    Velkor::CFindTorsions finder;
    finder.FindTorsions(structure);
    if (core) {
        core->DropHeldTorsions(structure);
    }
    return BudgetFor(static_cast<int>(structure.Torsions().size()));
}

MoleculeRun::MoleculeRun(const SearchSettings& settings_, SearchProgress& progress_, MinimizationHelpers* helpers_,
                         SearchObjects& searches_, MoleculeOutcome& outcome_, Miravel::ConformerStructure input_,
                         Clock::time_point started_)
    : settings(settings_),
      progress(progress_),
      helpers(helpers_),
      searches(searches_),
      outcome(outcome_),
      molecule(*outcome_.molecule),
      started(started_),
      input(std::move(input_)),
      field(molecule, settings.energy),
      rms(input),
      ensemble(settings.limits, rms),
      stereo(molecule, input),
      orientations(molecule, input),
      searched{field, stereo, base, nullptr, started, &orientations} {
    outcome.energy = field.Model();
    if (!field.Substitution().empty()) {
        outcome.warnings.push_back(field.Substitution());
    }
}

bool MoleculeRun::Start() {
    if (core) {
        field.HoldAtoms(core->HeldAtoms());
    }
    base = input;
    const std::string label = RecordLabel(outcome.location);
    const MmffForceField::Minimum start = field.Minimize(base, [&](unsigned int done, unsigned int most) {
        if (done > 0) {
            progress.UpdateMinimization(label, done, most);
        }
        outcome.stop = EnsembleClient::StopDue(started, settings.client);
        return outcome.stop != EnsembleClient::Stop::None;
    });
    if (start.stopped) {
        return false;
    }
    // The searches build on the input's hydrogens, and a rigid molecule
    // keeps only the input.
    double startEnergy = start.energy;
    orientations.Improve(field, base, startEnergy, [&](unsigned int, unsigned int) {
        return EnsembleClient::StopDue(started, settings.client) != EnsembleClient::Stop::None;
    });
    budget = settings.conformers > 0 ? settings.conformers : BudgetByTorsions(base, core);
    // Embeddings would move the core: rings outside it change shape only
    // on the grids.
    embedded = settings.rigidRings || core ? EmbeddedRings{} : RingsToEmbed(molecule);
    embeddingsDrawn = 0;
    queue = CreateQueue(ensemble);
    return true;
}

void MoleculeRun::KeepStart(const std::string& warning) {
    outcome.warnings.push_back(warning);
    keptStart = true;
    const Miravel::ConformerStructure& only = settings.client.minimize ? base : input;
    ensemble.Add(only, field.Energy(only));
    ++outcome.generated;
    if (settings.client.minimize) {
        ++outcome.minimized;
    }
}

void MoleculeRun::Add(const StageCount& count) {
    outcome.generated += count.generated;
    outcome.stereoChanged += count.stereoChanged;
    outcome.minimized += count.minimized;
    if (outcome.stop == EnsembleClient::Stop::None) {
        outcome.stop = count.stop;
    }
}

void MoleculeRun::Add(const MinimizationCounts& counts) {
    outcome.minimization.sameStart += counts.sameStart;
    outcome.minimization.settled += counts.settled;
    outcome.minimization.outOfWindow += counts.outOfWindow;
    outcome.minimization.minimized += counts.minimized;
    outcome.minimized += counts.minimized;
}

StageReport MoleculeRun::Report() const {
    return StageReport{progress, RecordLabel(outcome.location), DescribeLocation(outcome.location)};
}

Screening MoleculeRun::SettingsScreening() const {
    return Screening{settings.vdwScale, settings.vicinalScale, settings.hbondScale};
}

Screening MoleculeRun::LighterScreening() const {
    // Half the measured factors (or half the host's, when lower): still
    // rejects atoms on top of each other, which minimisation would have to
    // pull apart at great cost, but no longer near contacts.
    const SearchSettings measured = DefaultSearchSettings(SearchMethod::Systematic);
    return Screening{std::min(settings.vdwScale, measured.vdwScale) / 2.0,
                     std::min(settings.vicinalScale, measured.vicinalScale) / 2.0,
                     std::min(settings.hbondScale, measured.hbondScale) / 2.0};
}

SystematicRun MoleculeRun::Systematic(const Screening& screening) const {
    SystematicRun run;
    run.screening = screening;
    run.closureDistance = settings.closureDistance;
    run.closureAngle = settings.closureAngle;
    run.anchorAtom = settings.anchorAtom;
    // The core's fragment stays where it is: its conformers come out in the
    // template's frame already.
    if (core && run.anchorAtom <= 0) {
        run.anchorAtom = static_cast<int>(core->HeldAtoms().front()) + 1;
    }
    // Random sampling's "perturb from" has values the systematic search
    // does not know; there the systematic search builds on the reference.
    run.perturbFrom = settings.method == SearchMethod::Systematic ? settings.perturbFrom
                                                                  : int{Velkor::CSearchSystematic::PerturbReference};
    run.coarsen = settings.coarsen;
    return run;
}

std::unique_ptr<MinimizationQueue> MoleculeRun::CreateQueue(const ConformerEnsemble& judged) {
    // Searches that start each conformer from the minimised one before need
    // every minimum at once.
    const bool buildsOnMinima = (settings.method == SearchMethod::Random &&
                                 settings.perturbFrom == Velkor::CSearchRandomSampling::PerturbOptimizedConformer) ||
                                (settings.method == SearchMethod::Systematic &&
                                 settings.perturbFrom == Velkor::CSearchSystematic::PerturbOptimizedConformer);
    if (!settings.client.minimize || settings.client.minimizeAll || buildsOnMinima) {
        return nullptr;
    }
    return std::make_unique<MinimizationQueue>(molecule, field, input, judged, settings.limits, helpers,
                                               MinimizationChecks::For(budget));
}

StageTarget MoleculeRun::Target(const StageReport& report) {
    return StageTarget{searched, ensemble, queue.get(), settings.client, report, outcome.warnings};
}

}  // namespace VelkorHost
