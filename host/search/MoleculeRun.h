// One molecule's search under way: what every stage of it reads (the
// settings, the molecule, its input and the minimised structure the stages
// build on) and what they add to (the outcome, the ensemble). Options that
// hold for one molecule live here.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ConformerEnsemble.h"
#include "ConformerRms.h"
#include "EmbeddedRingShapes.h"
#include "EnsembleClient.h"
#include "FixedCore.h"
#include "HydrogenOrientations.h"
#include "MinimizationQueue.h"
#include "MmffForceField.h"
#include "MoleculeSearch.h"
#include "SearchObjects.h"
#include "StereoSignature.h"
#include "SystematicStage.h"

namespace VelkorHost {

// The conformer budget of auto, and of the stochastic search after a
// systematic one, when none is asked for: by the torsions that random
// sampling and Monte Carlo turn in `base` (outside the core, if any).
int BudgetByTorsions(const Miravel::ConformerStructure& base, const std::optional<FixedCore>& core = std::nullopt);

class MoleculeRun {
public:
    using Clock = std::chrono::steady_clock;

    // `input` is the outcome's molecule as a structure; the run begins at
    // `started`. Everything given must outlive the run.
    MoleculeRun(const SearchSettings& settings, SearchProgress& progress, MinimizationHelpers* helpers,
                SearchObjects& searches, MoleculeOutcome& outcome, Miravel::ConformerStructure input,
                Clock::time_point started);
    MoleculeRun(const MoleculeRun&) = delete;
    MoleculeRun& operator=(const MoleculeRun&) = delete;

    // Minimises the input into `base` and orients its hydrogens, then sets
    // the budget, the rings to embed and the queue. False when the search
    // was stopped during the minimisation (outcome.stop says why).
    bool Start();

    // The input (minimised unless raw output is asked for) as the one
    // conformer, with a warning why.
    void KeepStart(const std::string& warning);
    // Adds a stage's counts to the outcome; its stop unless one came before.
    void Add(const StageCount& count);
    void Add(const MinimizationCounts& counts);
    bool Stopped() const { return outcome.stop != EnsembleClient::Stop::None; }

    StageReport Report() const;
    Screening SettingsScreening() const;
    // The screen of the second try when the first passed nothing.
    Screening LighterScreening() const;
    SystematicRun Systematic(const Screening& screening) const;
    // The queue that chooses what to minimise for `judged`, unless every
    // conformer is minimised (or none is).
    std::unique_ptr<MinimizationQueue> CreateQueue(const ConformerEnsemble& judged);
    // Where a systematic stage's conformers go: this run's ensemble, queue
    // and warnings.
    StageTarget Target(const StageReport& report);

    const SearchSettings& settings;
    SearchProgress& progress;
    MinimizationHelpers* helpers;
    SearchObjects& searches;
    MoleculeOutcome& outcome;
    const RDKit::ROMol& molecule;
    const Clock::time_point started;
    const Miravel::ConformerStructure input;
    // The input with the force field's bond lengths and angles (also for
    // raw output, which then differs from the minimised input only in its
    // torsions): the searches build their conformers on it.
    Miravel::ConformerStructure base;
    MmffForceField field;
    ConformerRms rms;
    ConformerEnsemble ensemble;
    const StereoSignature stereo;
    HydrogenOrientations orientations;
    SearchedMolecule searched;
    // The atoms every conformer keeps at the template's positions, when a
    // core is asked for; set before Start.
    std::optional<FixedCore> core;
    // The conformer budget: the settings' or, without one, auto's.
    int budget = 0;
    // Whether the input joined the ensemble as the conformer of last resort.
    bool keptStart = false;
    // The rings whose shapes come from embeddings, and how many embeddings
    // were drawn for them.
    EmbeddedRings embedded;
    int embeddingsDrawn = 0;
    // The minimisations of the ensemble's conformers; null when each is
    // minimised at once. Last, so that it goes before what it works on.
    std::unique_ptr<MinimizationQueue> queue;
};

}  // namespace VelkorHost
