// The distinct shapes of a molecule's flexible rings, for the searches that
// turn only the torsions outside rings: a systematic search over the ring
// torsions alone, the chains held as they are, each shape minimised.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "SystematicStage.h"

namespace VelkorHost {

struct RingShapes {
    // Whether the molecule has rings the systematic search can flex.
    bool flexible = false;
    // Distinct shapes within the energy window, lowest first (empty when no
    // ring is flexible or none closed).
    std::vector<KeptConformer> shapes;
    StageCount count;
    // What the queue of the shapes' minimisations did, when there was one.
    MinimizationCounts minimization;
};

// A queue for the minimisations of conformers judged against `ensemble`,
// or null.
using QueueFor = std::function<std::unique_ptr<MinimizationQueue>(const ConformerEnsemble& ensemble)>;

// What every search of ring shapes of one molecule shares. `base` holds
// every atom at the positions to start from, without torsions; shapes
// closer than the limits' RMS threshold are one shape.
struct ShapeSearch {
    Velkor::CSearchSystematic& search;
    const RDKit::ROMol& molecule;
    const Miravel::ConformerStructure& base;
    const SystematicRun& run;
    const EnsembleLimits& limits;
    ConformerRms& rms;
    const SearchedMolecule& searched;
    const QueueFor& queueFor;
    const ClientSettings& client;
    const StageReport& report;
    std::vector<std::string>& warnings;
};

// When the screen leaves no shape the rings are searched again unscreened;
// a bridged system that closes in one shape only is searched again on a
// finer grid (unless `steps` sets one). Rings with too many shapes to
// enumerate keep the input's, with a warning.
RingShapes FindRingShapes(const ShapeSearch& s, const GridSteps& steps);

}  // namespace VelkorHost
