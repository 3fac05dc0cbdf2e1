// One run of the library's systematic search for a molecule: the structure
// with its ring torsions along their rings and their closures, the grids,
// their coarsening when the combinations become too many to count.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <GraphMol/ROMol.h>

#include "ClosureHydrogens.h"
#include "ConformerEnsemble.h"
#include "EnsembleClient.h"
#include "RingClosurePlan.h"
#include "TorsionGrids.h"
#include <velkor/CException.h>
#include <velkor/CSearchSystematic.h>

namespace VelkorHost {

// The molecule as the systematic search sees it.
struct SystematicModel {
    // Every atom, torsions in rings redefined along their ring, with grids.
    Miravel::ConformerStructure structure;
    RingClosurePlan plan;
    // Torsions the search does not vary itself.
    std::vector<int> dependent;
    // The coarsest step at which each ring torsion's rings still close.
    std::map<int, double> ringLimits;
    // The varied torsions of each ring, in the order in which rings are held
    // in the input's shape when coarsening is not enough.
    std::vector<std::vector<int>> ringsToHold;
    // Hydrogens on the closure bonds, which the search runs without.
    std::unique_ptr<ClosureHydrogens> hydrogens;

    // Whether a ring torsion lies in a bridged system.
    bool bridged = false;

    // Flexed rings, so ring shapes to find.
    bool FlexesRings() const { return !plan.closures.empty(); }
    // The product of the grids of the torsions outside rings.
    double ChainCombinations() const;
};

// `base` holds every atom at the positions the search builds on, without
// torsions. With `rigidRings` no ring torsion is varied.
SystematicModel ModelForSystematicSearch(const RDKit::ROMol& molecule, const Miravel::ConformerStructure& base,
                                         bool rigidRings, const GridSteps& steps);

// Gives the torsion the one value it has now.
void HoldAtCurrentAngle(Miravel::ConformerTorsion& torsion);

// Gives every torsion outside rings the one value it has now, so that the
// search turns the rings alone.
void FixChains(SystematicModel& model);

struct Screening {
    double vdw = 0.0;
    double vicinal = 0.0;
    double hbond = 0.0;

    bool Any() const { return vdw > 0.0 || vicinal > 0.0 || hbond > 0.0; }
};

struct SystematicRun {
    Screening screening;
    double closureDistance = 0.0;
    double closureAngle = 0.0;
    int anchorAtom = -1;
    int perturbFrom = 1;
    // Coarsen the grids when there are too many combinations to count;
    // otherwise that is an error.
    bool coarsen = true;
};

// What a stage of a molecule's search did.
struct StageCount {
    int generated = 0;
    int stereoChanged = 0;
    // Minimised to the end by clients without a queue (a queue counts its
    // own).
    int minimized = 0;
    // Rings held in the input's shape because coarsening was not enough.
    int heldRings = 0;
    EnsembleClient::Stop stop = EnsembleClient::Stop::None;
    // The grids hold more combinations than the search can count, even as
    // far as the run lets them be coarsened: nothing was searched, and
    // `refusal` is the library's message. Add leaves both alone.
    bool tooManyCombinations = false;
    std::string refusal;

    // The counts of a client that minimised through `queue` (or null).
    void Add(const EnsembleClient& client, const MinimizationQueue* queue);
    void Add(const StageCount& other);
};

// Where a stage reports: progress, the molecule's label and its location
// for messages.
struct StageReport {
    SearchProgress& progress;
    std::string label;
    std::string where;
};

// Where a stage's conformers go: judged as `searched`, into `ensemble`
// (through `queue` when not null), by clients of `client`'s settings, with
// progress and messages to `report` and notices to `warnings`.
struct StageTarget {
    const SearchedMolecule& searched;
    ConformerEnsemble& ensemble;
    MinimizationQueue* queue;
    const ClientSettings& client;
    const StageReport& report;
    std::vector<std::string>& warnings;
};

// Runs the search over `model`, one slice of the chains' grids after
// another in a shuffled order (GridSlices), so that a search stopped early
// has turned every torsion; a search that builds on its minimised
// conformers runs in the library's own order. The library's preparation
// counts the combinations first: the grids are coarsened (adding a warning)
// as far as needed, and rings held in the input's shape when that is not
// enough. When the run does not allow coarsening or that is still not
// enough, nothing is searched and the count says tooManyCombinations; every
// other error of the library is thrown.
StageCount RunSystematic(Velkor::CSearchSystematic& search, SystematicModel& model, const SystematicRun& run,
                         const StageTarget& to);

}  // namespace VelkorHost
