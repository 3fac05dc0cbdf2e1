// One molecule's conformer search from start to end: structure, torsions,
// force field, the library's search and the ensemble it leaves.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ConformerEnsemble.h"
#include "EmbeddedRingShapes.h"
#include "EnergyModel.h"
#include "EnsembleClient.h"
#include "FixedCore.h"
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
    // How the front end tells its user to search each stereoisomer of a
    // molecule that leaves stereo unspecified.
    std::string enumerateStereoHint = "--enumerate-stereo searches each stereoisomer";
    // Atoms every conformer keeps at a template's positions.
    CoreRequest core;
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
    // Mirror images of the kept conformers offered to the ensemble after
    // the search, beside the generated ones.
    int mirrorImages = 0;
    // Of those, conformers minimised to the end, and why the others were not.
    int minimized = 0;
    MinimizationCounts minimization;
    double seconds = 0.0;
    EnsembleClient::Stop stop = EnsembleClient::Stop::None;
};

class SearchObjects;

// The method results name: the outcome's, or "none" when it ended (the time
// limit, Ctrl-C) before auto chose one, the input its only conformer.
const char* ResultMethodName(const MoleculeOutcome& outcome);

// Holds one search object of the method and reuses it for every molecule;
// one per thread. Each molecule's search runs in a MoleculeRun
// (MoleculeRun.h): auto's choice (AutoChoice.h), the systematic search with
// its fallback (SystematicWithFallBack.h), the stochastic search from ring
// shapes (StochasticFromShapes.h) and the mirror images (MirrorImageStage.h).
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
    void Run(MoleculeOutcome& outcome);

    SearchSettings settings;
    SearchProgress& progress;
    MinimizationHelpers* helpers;
    std::unique_ptr<SearchObjects> searches;
};

}  // namespace VelkorHost
