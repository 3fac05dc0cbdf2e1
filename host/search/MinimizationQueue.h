// Decides which of a search's raw conformers earn a full MMFF94
// minimisation, and minimises them in batches, on idle helper threads when
// there are any. A raw conformer is passed over when it starts next to one
// queued before, and its minimisation ends early once it is heading for a
// minimum already found or can no longer come down into the energy window. Every decision depends only on the order in
// which the conformers arrive, never on timing: the same conformers make the
// same ensemble on any number of threads.
#pragma once

#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include <GraphMol/ROMol.h>

#include "ConformerEnsemble.h"
#include "ConformerProximity.h"
#include "MinimizationHelpers.h"
#include "MmffForceField.h"
#include <velkor/ConformerStructure.h>

namespace VelkorHost {

struct MinimizationCounts {
    // Raw conformers next to one queued before: not minimised.
    int sameStart = 0;
    // Left on the way, heading for a minimum already found.
    int settled = 0;
    // Left when they could no longer reach the energy window.
    int outOfWindow = 0;
    // Minimised to the end and offered to the ensemble.
    int minimized = 0;
};

class MinimizationQueue {
public:
    using Offer = std::function<void(const Miravel::ConformerStructure& structure, double energy)>;

    // `structure` is the whole molecule in the force field's order; `field`
    // is the calling thread's force field of `molecule`; `helpers` may be
    // null. The ensemble is only read: its lowest energy sets the window.
    MinimizationQueue(const RDKit::ROMol& molecule, MmffForceField& field, const Miravel::ConformerStructure& structure,
                      const ConformerEnsemble& ensemble, const EnsembleLimits& limits, MinimizationHelpers* helpers);
    MinimizationQueue(const MinimizationQueue&) = delete;
    MinimizationQueue& operator=(const MinimizationQueue&) = delete;
    ~MinimizationQueue();

    // Queues a raw conformer of the whole molecule; a full batch is
    // minimised at once and its minima go to `offer` in arrival order.
    void Add(const Miravel::ConformerStructure& raw, const Offer& offer);
    // Minimises what is queued.
    void Flush(const Offer& offer);
    // Forgets what is queued (after an interrupt).
    void Drop() { queued = 0; }
    // Asked at every look at a minimisation under way (on any thread); once
    // it says stop, the minimisations under way end there and give nothing.
    void StopWhen(std::function<bool()> stopRequested) { stop = std::move(stopRequested); }

    const MinimizationCounts& Counts() const { return counts; }

    // Conformers minimised together; fixed, so that the decisions do not
    // depend on the number of threads.
    static constexpr std::size_t batchSize = 32;
    // The first batch is this small and each next one twice the one before,
    // up to batchSize: the first minima soon set the window and the minima
    // the next conformers settle into.
    static constexpr std::size_t firstBatchSize = 4;
    // Minimiser steps between two looks at a minimisation under way.
    static constexpr unsigned int lookInterval = 10;

private:
    enum class Fate { Going, Settled, OutOfWindow, Stopped };
    struct Job {
        Miravel::ConformerStructure structure;
        RadialProfile profile;
        double energy = 0.0;
        Fate fate = Fate::Going;
    };
    // What every minimisation of a batch is judged against: the ensemble as
    // it stood before the batch.
    struct Snapshot {
        double ceiling = 0.0;
        std::vector<RadialProfile> keptProfiles;
    };

    // The force field and the RMS measure of a worker.
    MmffForceField& Field(unsigned int worker);
    ConformerProximity& Proximity(unsigned int worker);
    bool NearQueuedStart(const Miravel::ConformerStructure& raw);
    void NoteStart(const Miravel::ConformerStructure& raw);
    // The energy above which a minimum cannot enter the ensemble.
    double Ceiling() const;
    void Minimize(Job& job, unsigned int worker, const Snapshot& snapshot);
    // Whether a minimisation that has come down from `earlier` to `energy`
    // in the last few intervals would still end above the ceiling going on
    // so.
    static bool Hopeless(double energy, double earlier, double ceiling);
    // Whether a conformer under way lies next to a lower minimum of the
    // ensemble, into which it is sliding.
    bool Settled(const Miravel::ConformerStructure& reached, double energy, unsigned int worker,
                 const Snapshot& snapshot, RadialProfile& profile);

    const RDKit::ROMol& molecule;
    MmffForceField& field;
    const ConformerEnsemble& ensemble;
    EnsembleLimits limits;
    MinimizationHelpers* helpers;
    // Helpers' force fields and RMS measures, made on first use; by worker,
    // 0 unused.
    std::vector<std::unique_ptr<MmffForceField>> helperFields;
    std::vector<std::unique_ptr<ConformerProximity>> helperProximities;
    const Miravel::ConformerStructure molecularStructure;
    ConformerProximity proximity;
    double startThreshold;
    double settleThreshold;
    std::vector<Job> jobs;
    std::size_t queued = 0;
    // Batches minimised so far.
    std::size_t batches = 0;
    // Every start queued so far: positions (x, y, z by atom) and profiles,
    // one after the other.
    std::vector<double> startPositions;
    std::vector<double> startProfiles;
    std::size_t profileLength = 0;
    Miravel::ConformerStructure scratch;
    RadialProfile rawProfile;
    RadialProfile storedProfile;
    MinimizationCounts counts;
    std::function<bool()> stop;
    // How many conformers make the present batch.
    std::size_t BatchLimit() const;
};

}  // namespace VelkorHost
