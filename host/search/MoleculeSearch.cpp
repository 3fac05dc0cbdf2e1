#include "MoleculeSearch.h"

#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "AutoChoice.h"
#include "FailureText.h"
#include "GeometryChecks.h"
#include "MirrorImageStage.h"
#include "MoleculeConversion.h"
#include "MoleculeRun.h"
#include "MoleculeShapes.h"
#include "SearchObjects.h"
#include "StereoEnumeration.h"
#include "StochasticFromShapes.h"
#include "SystematicWithFallBack.h"
#include <velkor/CException.h>
#include <velkor/CSearchRandomSampling.h>
#include <velkor/CSearchSystematic.h>

namespace VelkorHost {

namespace {

// Hydrogens that MMFF94 cannot see because the file leaves them implicit.
unsigned int ImplicitHydrogens(const RDKit::ROMol& molecule) {
    unsigned int count = 0;
    for (const RDKit::Atom* atom : molecule.atoms()) {
        count += atom->getTotalNumHs(false);
    }
    return count;
}

// The input as the conformer of last resort when the ensemble is empty:
// every conformer turned into another stereoisomer, or the time limit came
// before the first. After Ctrl-C the molecule is left out.
void KeepLastResort(MoleculeRun& run) {
    const MoleculeOutcome& outcome = run.outcome;
    if (!run.ensemble.Empty()) {
        return;
    }
    if (outcome.stop == EnsembleClient::Stop::None) {
        run.KeepStart("nothing was kept; the minimised input is the only conformer");
    } else if (outcome.stop == EnsembleClient::Stop::TimeLimit) {
        const std::string when = outcome.generated == 0
                                     ? std::string("before the first conformer")
                                     : "before any of the " + std::to_string(outcome.generated) +
                                           " conformers was kept (" + std::to_string(outcome.minimized) + " minimised)";
        run.KeepStart("the time limit came " + when + ": the input is the only one");
    }
}

// The outcome's conformers, their RMS to the input, notices and time.
void Finish(MoleculeRun& run) {
    MoleculeOutcome& outcome = run.outcome;
    for (const std::string& notice : run.rms.TakeNotices()) {
        outcome.warnings.push_back(notice);
    }
    outcome.conformers = run.ensemble.Conformers();
    if (run.core) {
        for (KeptConformer& kept : outcome.conformers) {
            run.core->MoveOnto(kept.structure);
        }
    }
    for (const KeptConformer& kept : outcome.conformers) {
        outcome.rmsToInput.push_back(run.rms.Rms(run.input, kept.structure));
    }
    outcome.seconds = std::chrono::duration<double>(MoleculeRun::Clock::now() - run.started).count();
}

}  // namespace

const char* MethodName(SearchMethod method) {
    switch (method) {
        case SearchMethod::Random:
            return "random";
        case SearchMethod::MonteCarlo:
            return "mc";
        case SearchMethod::Systematic:
            return "systematic";
        case SearchMethod::Auto:
            return "auto";
    }
    return "";
}

const char* ResultMethodName(const MoleculeOutcome& outcome) {
    return outcome.method == SearchMethod::Auto ? "none" : MethodName(outcome.method);
}

bool MethodByName(const std::string& name, SearchMethod& method) {
    for (const SearchMethod candidate :
         {SearchMethod::Random, SearchMethod::MonteCarlo, SearchMethod::Systematic, SearchMethod::Auto}) {
        if (name == MethodName(candidate)) {
            method = candidate;
            return true;
        }
    }
    return false;
}

SearchSettings DefaultSearchSettings(SearchMethod method) {
    SearchSettings s;
    s.method = method;
    // Every method: the conformer budget (also of the random sampling a
    // systematic search falls back to) and the ring-shape search.
    s.conformers = method == SearchMethod::Auto ? 0 : 300;
    s.window = method == SearchMethod::MonteCarlo ? 10.0 : 360.0;
    s.perturbFrom = Velkor::CSearchRandomSampling::PerturbReference;
    s.stochastic = SearchMethod::Random;
    // Measured with bench/screening_factors.py: the screen removes the raw
    // overlaps and halves the work while every lowest-energy conformer is
    // still found. Above about 0.67 (van der Waals) the atoms two bonds apart
    // across a cut ring or a one-atom fragment count as clashes, and above
    // about 0.65 (vicinal) so do the atoms two bonds apart in five-membered
    // rings: such molecules then have no conformer at all.
    s.vdwScale = 0.65;
    s.vicinalScale = 0.5;
    s.hbondScale = 0.5;
    s.closureDistance = 0.2;
    s.closureAngle = 180.0;
    return s;
}

const std::map<std::string, int>& PerturbFromChoices(SearchMethod method) {
    static const std::map<std::string, int> random{
        {"reference", Velkor::CSearchRandomSampling::PerturbReference},
        {"conformer", Velkor::CSearchRandomSampling::PerturbUnoptimizedConformer},
        {"optimized", Velkor::CSearchRandomSampling::PerturbOptimizedConformer}};
    static const std::map<std::string, int> systematic{
        {"reference", Velkor::CSearchSystematic::PerturbReference},
        {"optimized", Velkor::CSearchSystematic::PerturbOptimizedConformer}};
    static const std::map<std::string, int> none;
    switch (method) {
        case SearchMethod::Random:
            return random;
        case SearchMethod::Systematic:
            return systematic;
        case SearchMethod::MonteCarlo:
        case SearchMethod::Auto:
            break;
    }
    return none;
}

MoleculeSearcher::MoleculeSearcher(const SearchSettings& settings_, SearchProgress& progress_,
                                   MinimizationHelpers* helpers_)
    : settings(settings_),
      progress(progress_),
      helpers(helpers_),
      searches(std::make_unique<SearchObjects>(settings)) {}

MoleculeSearcher::~MoleculeSearcher() = default;

MoleculeOutcome MoleculeSearcher::Search(MoleculeRecord& record) {
    MoleculeOutcome outcome;
    outcome.location = record.location;
    outcome.molecule = std::move(record.molecule);
    outcome.method = settings.method;
    outcome.energy = settings.energy;
    const MinimizationHelpers::Searching searching(helpers);
    try {
        Run(outcome);
    } catch (const Properties::CException& error) {
        outcome.error = error.Message();
    } catch (const std::exception& error) {
        outcome.error = DescribeFailure(error);
    }
    searches->ReleaseClients();
    return outcome;
}

void MoleculeSearcher::Run(MoleculeOutcome& outcome) {
    const MoleculeRun::Clock::time_point started = MoleculeRun::Clock::now();
    std::optional<FixedCore> core;
    if (settings.core.Active()) {
        core.emplace(*outcome.molecule, settings.core);
    }
    const RDKit::ROMol& molecule = *outcome.molecule;
    Miravel::ConformerStructure input = ToStructure(molecule);
    outcome.atoms = static_cast<int>(input.Atoms().size());
    if (const unsigned int hidden = ImplicitHydrogens(molecule)) {
        outcome.warnings.push_back(std::to_string(hidden) + " hydrogens are not in the file and " +
                                   VariantName(settings.energy.variant) + " leaves them out; " +
                                   settings.addHydrogensHint);
    }
    const std::string unspecified = UnspecifiedStereoWarning(molecule, settings.enumerateStereoHint);
    if (!unspecified.empty()) {
        outcome.warnings.push_back(unspecified);
    }
    // Atoms at one place have no direction between them: the force field
    // would run into a zero-length step.
    CheckDistinctPositions(molecule);
    MoleculeRun run(settings, progress, helpers, *searches, outcome, std::move(input), started);
    run.core = std::move(core);
    if (!run.Start()) {
        if (outcome.stop == EnsembleClient::Stop::TimeLimit) {
            run.KeepStart(
                "the time limit came during the minimisation of the input: the input, minimised as far as "
                "it got, is the only conformer");
        }
        Finish(run);
        return;
    }
    switch (settings.method) {
        case SearchMethod::Systematic:
            if (run.embedded.Empty()) {
                RunSystematicOrFallBack(run);
            } else {
                RunSystematicFromShapes(run, FindShapes(run));
            }
            break;
        case SearchMethod::Random:
        case SearchMethod::MonteCarlo:
            RunStochastic(run, settings.method, FindShapes(run), settings.conformers);
            break;
        case SearchMethod::Auto:
            RunAuto(run);
            break;
    }
    if (run.queue) {
        run.Add(run.queue->Counts());
    }
    OfferMirrorImages(run);
    KeepLastResort(run);
    Finish(run);
}

}  // namespace VelkorHost
