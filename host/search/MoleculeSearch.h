// One molecule's conformer search from start to end: structure, torsions,
// force field, the library's search and the ensemble it leaves.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ConformerEnsemble.h"
#include "EnsembleClient.h"
#include "MoleculeReader.h"
#include "TorsionGrids.h"
#include <velkor/CSearchRandomSampling.h>
#include <velkor/IConformerSearch.h>

namespace VelkorHost {

enum class SearchMethod { Random, MonteCarlo, Systematic };

// The name of a method as the command and the output files give it.
const char* MethodName(SearchMethod method);
// The method of that name; false for none.
bool MethodByName(const std::string& name, SearchMethod& method);

struct SearchSettings {
    SearchMethod method = SearchMethod::Random;
    // Random sampling and Monte Carlo.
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
    // Systematic search.
    GridSteps steps;
    double vdwScale = 0.0;
    double vicinalScale = 0.0;
    double hbondScale = 0.0;
    int anchorAtom = -1;
    bool rigidRings = false;
    double closureDistance = 0.0;
    double closureAngle = 0.0;
    bool coarsen = true;
    // The host's side.
    ClientSettings client;
    EnsembleLimits limits;
};

// The settings of a method when nothing else is asked for: those of
// `velkor search METHOD` without options, and of every other front end.
SearchSettings DefaultSearchSettings(SearchMethod method);

// The names front ends give the method's "perturb from" values
// ("reference", ...), each with the library's value; empty for Monte Carlo,
// which always goes on from the last accepted conformer.
const std::map<std::string, int>& PerturbFromChoices(SearchMethod method);

struct MoleculeOutcome {
    RecordLocation location;
    std::unique_ptr<RDKit::RWMol> molecule;
    // Empty when the molecule was searched; then the fields below hold.
    std::string error;
    std::vector<std::string> warnings;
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
    // The queue that chooses what to minimise, unless every conformer is
    // minimised (or none is).
    std::unique_ptr<MinimizationQueue> CreateQueue(const RDKit::ROMol& molecule, MmffForceField& field,
                                                   const Miravel::ConformerStructure& input,
                                                   const ConformerEnsemble& ensemble) const;
    // Takes the client's counts into the outcome.
    static void Collect(const EnsembleClient& client, MoleculeOutcome& outcome);
    // False when no torsion is left to turn (every ring rigid).
    bool RunSystematic(MoleculeOutcome& outcome, SearchedMolecule& searched, ConformerEnsemble& ensemble,
                       MinimizationQueue* queue);
    // The starting structure as the one conformer, with a warning why.
    void KeepStart(MoleculeOutcome& outcome, ConformerEnsemble& ensemble, MmffForceField& field,
                   const Miravel::ConformerStructure& start, const std::string& warning);
    // The outcome's conformers, their RMS to the input, notices and time.
    void Finish(MoleculeOutcome& outcome, const ConformerEnsemble& ensemble, ConformerRms& rms,
                const Miravel::ConformerStructure& input, Clock::time_point started);

    SearchSettings settings;
    SearchProgress& progress;
    MinimizationHelpers* helpers;
    std::unique_ptr<Miravel::IConformerSearch> search;
};

}  // namespace VelkorHost
