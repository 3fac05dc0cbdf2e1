#include "Embedding.h"

#include <chrono>
#include <sstream>

#include <GraphMol/DistGeomHelpers/Embedder.h>

#include "FragmentPlacement.h"

namespace VelkorHost {

namespace {

// Half with RDKit's own starting coordinates, half with random ones. A large
// molecule takes seconds per attempt; a failing one would otherwise hold a
// run for minutes.
constexpr int maxAttempts = 16;

std::string Seconds(double seconds) {
    std::ostringstream text;
    text << seconds;
    return text.str();
}

std::string Attempts(int count) { return std::to_string(count) + (count == 1 ? " attempt" : " attempts"); }

}  // namespace

void EmbedGeometry(RDKit::RWMol& molecule, const EmbeddingBudget& budget) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point started = Clock::now();
    RDKit::DGeomHelpers::EmbedParameters parameters = RDKit::DGeomHelpers::ETKDGv3;
    parameters.maxIterations = 1;
    int conformer = -1;
    for (int attempt = 0; attempt < maxAttempts && conformer < 0; ++attempt) {
        if (budget.stopRequested != nullptr && budget.stopRequested()) {
            throw EmbeddingStopped("stopped before a 3D geometry was embedded");
        }
        const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
        if (attempt > 0 && budget.maxSeconds > 0.0 && elapsed >= budget.maxSeconds) {
            throw EmbeddingStopped("no 3D geometry was embedded within the time limit (" + Seconds(budget.maxSeconds) +
                                   " s; " + Attempts(attempt) + ")");
        }
        parameters.useRandomCoords = attempt % 2 == 1;
        parameters.randomSeed = budget.seed < 0 ? -1 : budget.seed + attempt / 2;
        conformer = RDKit::DGeomHelpers::EmbedMolecule(molecule, parameters);
    }
    if (conformer < 0) {
        throw std::runtime_error("no 3D geometry could be embedded for this molecule (" + Attempts(maxAttempts) + ")");
    }
    RDKit::Conformer& positions = molecule.getConformer(conformer);
    PlaceFragmentsApart(molecule, positions);
    positions.set3D(true);
}

}  // namespace VelkorHost
