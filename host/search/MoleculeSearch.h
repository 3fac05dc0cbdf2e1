// One molecule's conformer search from start to end: structure, torsions,
// force field, the library's search and the ensemble it leaves.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ConformerEnsemble.h"
#include "EmbeddedRingShapes.h"
#include "EnergyModel.h"
#include "EnsembleClient.h"
#include "MoleculeReader.h"
#include "RingShapes.h"
#include "SystematicStage.h"
#include <velkor/CSearchRandomSampling.h>
#include <velkor/IConformerSearch.h>

namespace VelkorHost {

// Auto chooses per molecule: the systematic search when its grids promise
// no more conformers than the stochastic budget, otherwise `stochastic`.
enum class SearchMethod { Random, MonteCarlo, Systematic, Auto };

// The name of a method as the command and the output files give it.
const char* MethodName(SearchMethod method);
// The method of that name; false for none.
bool MethodByName(const std::string& name, SearchMethod& method);

struct SearchSettings {
    SearchMethod method = SearchMethod::Random;
    // Random sampling and Monte Carlo; the budget is also auto's (0: by the
    // molecule's torsions) and that of the random sampling a systematic
    // search falls back to.
    int conformers = 0;
    double window = 0.0;
    int seed = 42;
    // The library's "perturb from" value for the method (the searches number
    // "perturb reference" alike).
    int perturbFrom = Velkor::CSearchRandomSampling::PerturbReference;
    // Monte Carlo.
    int stepsPerJump = 50;
    double temperature = 5000.0;
    double targetAcceptancePercent = 50.0;
    bool adjustWindow = true;
    // Auto: the method used when the systematic search would take too long.
    SearchMethod stochastic = SearchMethod::Random;
    // Systematic search, also of the ring shapes the other methods start
    // from.
    GridSteps steps;
    double vdwScale = 0.0;
    double vicinalScale = 0.0;
    double hbondScale = 0.0;
    int anchorAtom = -1;
    bool rigidRings = false;
    double closureDistance = 0.0;
    double closureAngle = 0.0;
    bool coarsen = true;
    // Embeddings drawn for the shapes of medium, bridged and large rings
    // (0: by their ring atoms).
    int ringEmbeddings = 0;
    // How the front end tells its user to add the hydrogens that a molecule
    // leaves implicit, at the end of the warning about them.
    std::string addHydrogensHint = "without --keep-hydrogens they are added";
    // The force field the conformers are minimised and ranked in.
    EnergyModel energy;
    // The host's side.
    ClientSettings client;
    EnsembleLimits limits;
};

// The settings of a method when nothing else is asked for: those of
// `velkor search METHOD` without options, and of every other front end.
SearchSettings DefaultSearchSettings(SearchMethod method);

// The names front ends give the method's "perturb from" values
// ("reference", ...), each with the library's value; empty for Monte Carlo,
// which always goes on from the last accepted conformer, and for auto.
const std::map<std::string, int>& PerturbFromChoices(SearchMethod method);

struct MoleculeOutcome {
    RecordLocation location;
    std::unique_ptr<RDKit::RWMol> molecule;
    // Empty when the molecule was searched; then the fields below hold.
    std::string error;
    std::vector<std::string> warnings;
    // The method whose conformers these are (auto's choice, or the one a
    // systematic search fell back to).
    SearchMethod method = SearchMethod::Random;
    // The force field of the energies: the settings', or UFF where MMFF94
    // cannot type the molecule.
    EnergyModel energy;
    std::vector<KeptConformer> conformers;  // by energy, lowest first
    std::vector<double> rmsToInput;         // one per conformer
    int atoms = 0;
    int torsions = 0;
    int generated = 0;
    // Of those, conformers left out as another stereoisomer.
    int stereoChanged = 0;
    // Of those, conformers minimised to the end, and why the others were not.
    int minimized = 0;
    MinimizationCounts minimization;
    double seconds = 0.0;
    EnsembleClient::Stop stop = EnsembleClient::Stop::None;
};

// The method results name: the outcome's, or "none" when it ended (the time
// limit, Ctrl-C) before auto chose one, the input its only conformer.
const char* ResultMethodName(const MoleculeOutcome& outcome);

// Holds one search object of the method and reuses it for every molecule;
// one per thread.
class MoleculeSearcher {
public:
    // `helpers` (may be null) minimise alongside when threads are idle.
    MoleculeSearcher(const SearchSettings& settings, SearchProgress& progress, MinimizationHelpers* helpers = nullptr);
    MoleculeSearcher(const MoleculeSearcher&) = delete;
    MoleculeSearcher& operator=(const MoleculeSearcher&) = delete;
    ~MoleculeSearcher();

    // Never throws: what fails goes into the outcome's error.
    MoleculeOutcome Search(MoleculeRecord& record);

private:
    using Clock = std::chrono::steady_clock;
    void Run(MoleculeOutcome& outcome);
    // The systematic search, then (while nothing is kept) the search with a
    // lighter screen and the stochastic one, from the ring shapes `known`
    // when they have been found already (null: finds them).
    void RunSystematicOrFallBack(MoleculeOutcome& outcome, SearchedMolecule& searched, ConformerEnsemble& ensemble,
                                 ConformerRms& rms, const RingShapes* known = nullptr);
    // Random sampling or Monte Carlo from each distinct ring shape, which
    // share the budget of `conformers`.
    void RunStochastic(MoleculeOutcome& outcome, SearchMethod method, SearchedMolecule& searched,
                       ConformerEnsemble& ensemble, const RingShapes& rings, int conformers);
    // The systematic search from the ring shapes `rings`, which join the
    // ensemble first, then the stochastic search from each with what is
    // left of the budget.
    void RunSystematicFromShapes(MoleculeOutcome& outcome, SearchedMolecule& searched, ConformerEnsemble& ensemble,
                                 ConformerRms& rms, const RingShapes& rings);
    // The grids' ring shapes, with those of embeddings where the molecule
    // has rings that the grids flex badly or not at all.
    RingShapes FindShapes(MoleculeOutcome& outcome, SearchedMolecule& searched, ConformerRms& rms);
    // Sizes of the rings that keep the input's shape.
    std::vector<unsigned int> RigidRingSizes() const;
    // The queue that chooses what to minimise for `ensemble`, unless every
    // conformer is minimised (or none is).
    std::unique_ptr<MinimizationQueue> CreateQueue(MmffForceField& field, const ConformerEnsemble& ensemble) const;
    // The input (minimised unless raw output is asked for) as the one
    // conformer, with a warning why.
    void KeepStart(MoleculeOutcome& outcome, SearchedMolecule& searched, ConformerEnsemble& ensemble,
                   const std::string& warning);
    // The outcome's conformers, their RMS to the input, notices and time.
    void Finish(MoleculeOutcome& outcome, const ConformerEnsemble& ensemble, ConformerRms& rms);
    StageReport Report(const MoleculeOutcome& outcome);
    SystematicRun Systematic(const Screening& screening) const;
    Screening SettingsScreening() const;
    // The screen of the second try when the first passed nothing.
    Screening LighterScreening() const;
    Miravel::IConformerSearch& SearchOf(SearchMethod method);
    Velkor::CSearchSystematic& SystematicSearch();

    SearchSettings settings;
    SearchProgress& progress;
    MinimizationHelpers* helpers;
    // One search object per method, made when first needed.
    std::unique_ptr<Miravel::IConformerSearch> searches[3];
    // The molecule under way, its input and the minimised input the
    // stages build on, when its search began, and the queue of its
    // minimisations (null when each conformer is minimised at once).
    const RDKit::ROMol* molecule = nullptr;
    Miravel::ConformerStructure input;
    Miravel::ConformerStructure base;
    Clock::time_point started;
    std::unique_ptr<MinimizationQueue> queue;
    // The molecule's conformer budget: the settings' or, without one, auto's
    // by its torsions.
    int budget = 0;
    // Whether the input joined the ensemble as the conformer of last resort.
    bool keptStart = false;
    // The rings whose shapes come from embeddings, and how many embeddings
    // were drawn for them.
    EmbeddedRings embedded;
    int embeddingsDrawn = 0;
};

}  // namespace VelkorHost
