#include "Embedding.h"

#include <chrono>
#include <sstream>

#include <GraphMol/DistGeomHelpers/Embedder.h>

#include "FragmentPlacement.h"
#include "SeparateAttempt.h"

namespace VelkorHost {

namespace {

// Attempts with RDKit's own starting coordinates, then as many with random
// ones (which help large rings and cages): ten per atom, RDKit's own default,
// and a few only for molecules whose attempts take seconds each.
int AttemptsPerKind(unsigned int atoms, bool large) {
    constexpr int largeMoleculeAttempts = 5;
    return large ? largeMoleculeAttempts : 10 * static_cast<int>(atoms);
}
// From this size on, with a time limit or a stop to heed, each attempt runs
// in a child process that the stop can end at once (an attempt takes about
// a second at 300 atoms, up to 16 s at 500).
constexpr unsigned int separateAttemptAtoms = 150;

std::string Seconds(double seconds) {
    std::ostringstream text;
    text << seconds;
    return text.str();
}

std::string Attempts(int count) { return std::to_string(count) + (count == 1 ? " attempt" : " attempts"); }

// Distance geometry seldom meets five or more neighbours around one atom
// (octahedral metal complexes): the most crowded such atom, as a hint.
std::string CrowdedAtom(const RDKit::ROMol& molecule) {
    constexpr unsigned int crowded = 5;
    const RDKit::Atom* most = nullptr;
    for (const RDKit::Atom* atom : molecule.atoms()) {
        if (atom->getDegree() >= crowded && (most == nullptr || atom->getDegree() > most->getDegree())) most = atom;
    }
    if (most == nullptr) return "";
    return "; atom " + std::to_string(most->getIdx() + 1) + " (" + most->getSymbol() + ") has " +
           std::to_string(most->getDegree()) + " neighbours, which RDKit's distance geometry seldom places";
}

}  // namespace

void EmbedGeometry(RDKit::RWMol& molecule, const EmbeddingBudget& budget) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point started = Clock::now();
    int attempt = 0;
    // Why the embedding ends before the next attempt or during one; empty
    // while it goes on. `begun` attempts count.
    const auto stopReason = [&](int begun) -> std::string {
        if (budget.stopRequested != nullptr && budget.stopRequested()) {
            return "stopped before a 3D geometry was embedded";
        }
        const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
        if (budget.maxSeconds > 0.0 && elapsed >= budget.maxSeconds) {
            return "no 3D geometry was embedded within the time limit (" + Seconds(budget.maxSeconds) + " s; " +
                   Attempts(begun) + ")";
        }
        return "";
    };
    const bool large = molecule.getNumAtoms() >= separateAttemptAtoms;
    const bool separately = large && (budget.maxSeconds > 0.0 || budget.stopRequested != nullptr);
    const int perKind = AttemptsPerKind(molecule.getNumAtoms(), large);
    RDKit::DGeomHelpers::EmbedParameters parameters = RDKit::DGeomHelpers::ETKDGv3;
    parameters.maxIterations = 1;
    int conformer = -1;
    for (; attempt < 2 * perKind && conformer < 0; ++attempt) {
        // The first attempt is made whatever the time limit.
        const bool stopAsked = budget.stopRequested != nullptr && budget.stopRequested();
        if (attempt > 0 || stopAsked) {
            const std::string reason = stopReason(attempt);
            if (!reason.empty()) {
                throw EmbeddingStopped(reason);
            }
        }
        parameters.useRandomCoords = attempt >= perKind;
        parameters.randomSeed = budget.seed < 0 ? -1 : budget.seed + attempt % perKind;
        if (separately) {
            conformer = EmbedSeparately(molecule, parameters, [&] { return stopReason(attempt + 1); });
        } else {
            conformer = RDKit::DGeomHelpers::EmbedMolecule(molecule, parameters);
        }
    }
    if (conformer < 0) {
        throw std::runtime_error("no 3D geometry could be embedded for this molecule (" + Attempts(2 * perKind) + ")" +
                                 CrowdedAtom(molecule));
    }
    RDKit::Conformer& positions = molecule.getConformer(conformer);
    PlaceFragmentsApart(molecule, positions);
    positions.set3D(true);
}

}  // namespace VelkorHost
