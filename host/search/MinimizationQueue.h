// Decides which of a search's raw conformers earn a full MMFF94
// minimisation, and minimises them in batches, on idle helper threads when
// there are any. A raw conformer is passed over when it starts next to one
// queued before, and its minimisation ends early once it is heading for a
// minimum already found or can no longer come down into the energy window.
// Once its energy has nearly stopped falling (calm), a conformer is also
// judged against the conformers queued before it whose minimisations were
// under way at the same time: it waits for each of them to be calm too.
// Batches overlap: one is minimised while the next fills and starts, each
// judged against the ensemble as it stood a fixed number of batches before.
// Every decision depends only on the order in which the conformers arrive,
// never on timing: the same conformers make the same ensemble on any number
// of threads.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

#include <GraphMol/ROMol.h>

#include "ConformerEnsemble.h"
#include "ConformerProximity.h"
#include "HydrogenOrientations.h"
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

// How carefully minimisations under way are judged. Every minimum kept is
// a lower minimum that a later conformer can pass on its way down to a still
// lower one (one with another hydrogen orientation, say, which the heavy-atom
// RMS does not see), and every conformer is a chance of a slow start that
// picks up later (a ring flipping): searches of many conformers check with
// care, small ones quickly.
struct MinimizationChecks {
    // A conformer settles into a lower minimum only when no further than
    // this above it (kcal/mol).
    double settleEnergy = std::numeric_limits<double>::infinity();
    // A conformer is hopeless only while its drop is not speeding up.
    bool steadyDropOnly = false;
    // A minimisation is calm at its first look with an energy less than
    // this below the look before (kcal/mol): by then it has nearly reached
    // its minimum, and it is judged once against the conformers queued
    // before it as well.
    double calmDrop = 0.5;

    static MinimizationChecks For(int conformers);
    static constexpr int carefulFrom = 100;
};

class MinimizationQueue {
public:
    using Offer = std::function<void(const Miravel::ConformerStructure& structure, double energy)>;

    // `structure` is the whole molecule in the force field's order; `field`
    // is the calling thread's force field of `molecule`; `helpers` may be
    // null. The ensemble is only read: its lowest energy sets the window.
    MinimizationQueue(const RDKit::ROMol& molecule, MmffForceField& field, const Miravel::ConformerStructure& structure,
                      const ConformerEnsemble& ensemble, const EnsembleLimits& limits, MinimizationHelpers* helpers,
                      const MinimizationChecks& checks = MinimizationChecks());
    MinimizationQueue(const MinimizationQueue&) = delete;
    MinimizationQueue& operator=(const MinimizationQueue&) = delete;
    ~MinimizationQueue();

    // Queues a raw conformer of the whole molecule. A full batch starts;
    // the minima of earlier batches go to `offer` in arrival order once
    // they are done and the lag allows no more batches under way.
    void Add(const Miravel::ConformerStructure& raw, const Offer& offer);
    // Minimises what is queued and offers every minimum still held.
    void Flush(const Offer& offer);
    // After an interrupt: forgets what is queued and not started, and
    // offers the minima that the batches under way reached before it.
    void Drop(const Offer& offer);
    // Asked at every look at a minimisation under way (on any thread); once
    // it says stop, the minimisations under way end there and give nothing.
    void StopWhen(std::function<bool()> stopRequested) { stop = std::move(stopRequested); }

    const MinimizationCounts& Counts() const { return counts; }

    // Conformers minimised together; fixed, so that the decisions do not
    // depend on the number of threads.
    static constexpr std::size_t batchSize = 32;
    // Batches still under way when the next starts: batch k is judged
    // against the ensemble with the minima of batches 0 to k - lag - 1, so
    // that the helpers keep busy on batches k - lag to k while the slowest
    // minimisation of one of them goes on. Fixed, like the batch size.
    static constexpr std::size_t lag = 2;
    // The first batches are smaller, 4 conformers and each next one twice
    // the one before, and each waits for all before it: the first minima
    // soon set the window and the minima the next conformers settle into,
    // which matters most to small budgets. Then batches of batchSize follow
    // with the lag.
    static constexpr std::size_t firstBatchSize = 4;
    static constexpr std::size_t growingBatches = 3;
    static std::size_t BatchLimit(std::size_t batch);
    static std::size_t LagBefore(std::size_t batch);
    // Minimiser steps between two looks at a minimisation under way.
    static constexpr unsigned int lookInterval = 10;

private:
    enum class Fate { Going, Settled, OutOfWindow, Stopped };
    // Where a minimisation stood at its calm look, for the conformers queued
    // after it; set once, before `told`, by the minimisation itself.
    struct Calm {
        bool told = false;
        // False for a minimisation left before it was calm.
        bool usable = false;
        double energy = 0.0;
        Miravel::ConformerStructure structure;
        RadialProfile profile;
    };
    struct Job {
        Miravel::ConformerStructure structure;
        RadialProfile profile;
        double energy = 0.0;
        Fate fate = Fate::Going;
        Calm calm;
    };
    // What every minimisation of a batch is judged against: the ensemble as
    // it stood when the batch started (a copy: the ensemble changes while
    // the batch runs).
    struct Snapshot {
        double ceiling = 0.0;
        std::vector<KeptConformer> kept;
        std::vector<RadialProfile> keptProfiles;
        // Minima found above the window, which the ensemble did not keep.
        std::vector<KeptConformer> above;
        std::vector<RadialProfile> aboveProfiles;
    };
    // A batch being filled or under way.
    struct Slot {
        std::vector<Job> jobs;
        std::size_t count = 0;
        Snapshot snapshot;
        // The jobs of the batches under way when this one started, whose
        // minima the snapshot does not hold yet.
        std::vector<const Job*> earlier;
        MinimizationHelpers::Batch batch;
        bool running = false;
    };

    // The force field and the RMS measure of a worker.
    MmffForceField& Field(unsigned int worker);
    ConformerProximity& Proximity(unsigned int worker);
    HydrogenOrientations& Orientations(unsigned int worker);
    bool NearQueuedStart(const Miravel::ConformerStructure& raw);
    Slot& Filling() { return slots[started % slots.size()]; }
    // Starts the batch being filled, once no more than `lag` batches are
    // under way before it.
    void Start(const Offer& offer);
    void TakeSnapshot(Snapshot& snapshot);
    // Waits for the oldest batch under way and offers its minima.
    void OfferOldest(const Offer& offer);
    // Waits for a batch under way; rethrows its error.
    void Await(Slot& slot);
    void NoteStart(const Miravel::ConformerStructure& raw);
    // The energy above which a minimum cannot enter the ensemble.
    double Ceiling() const;
    void Minimize(Slot& slot, std::size_t index, unsigned int worker);
    // Tells the conformers queued after it where a minimisation is calm (or
    // that it ended before), once.
    void TellCalm(Job& job, const Miravel::ConformerStructure* reached, double energy, unsigned int worker);
    // Waits until every conformer queued before the job in its batch and in
    // the batches under way before it has told its calm, and returns the
    // job's fate judged against those and the snapshot; `ceiling` is
    // lowered to what their energies allow.
    Fate JudgeCalm(const Slot& slot, std::size_t index, const Miravel::ConformerStructure& reached, double energy,
                   unsigned int worker, double& ceiling);
    // Whether a minimisation that has come down from `earlier` to `energy`
    // in the last few intervals would still end above the ceiling going on
    // so.
    static bool Hopeless(double energy, double earlier, double ceiling);
    // The hopeless test looks at the energy drop over this many intervals.
    // A shorter span misjudges minimisers that start slowly and then speed
    // up (a clash being pulled apart, the minimiser learning its Hessian).
    static constexpr unsigned int hopelessLooks = 4;
    // Whether the drop of the last interval exceeds the one before: `earlier`
    // holds the energies of the last looks as Minimize keeps them.
    static bool Speeding(const std::array<double, hopelessLooks>& earlier, unsigned int looks, double energy);
    // Whether a conformer under way lies next to a lower minimum of the
    // ensemble, into which it is sliding.
    bool Settled(const Miravel::ConformerStructure& reached, double energy, unsigned int worker,
                 const Snapshot& snapshot, RadialProfile& profile);
    // Whether a conformer under way lies next to a minimum found above the
    // window, below it: it slides into that one and cannot enter.
    bool HeadingAbove(const Miravel::ConformerStructure& reached, double energy, unsigned int worker,
                      const Snapshot& snapshot, const RadialProfile& profile);
    // Remembers a minimum the ensemble cannot take, while there is room.
    void NoteAbove(const Miravel::ConformerStructure& minimum, double energy);
    static constexpr std::size_t mostAbove = 64;
    // Worker 0's minimisations when there are no helpers, run at the start.
    void RunHere(Slot& slot);

    const RDKit::ROMol& molecule;
    MmffForceField& field;
    const ConformerEnsemble& ensemble;
    EnsembleLimits limits;
    MinimizationChecks checks;
    MinimizationHelpers* helpers;
    // Helpers' force fields and RMS measures, made on first use; by worker,
    // 0 unused.
    std::vector<std::unique_ptr<MmffForceField>> helperFields;
    std::vector<std::unique_ptr<ConformerProximity>> helperProximities;
    std::vector<std::unique_ptr<HydrogenOrientations>> helperOrientations;
    const Miravel::ConformerStructure molecularStructure;
    ConformerProximity proximity;
    HydrogenOrientations orientations;
    double startThreshold;
    double settleThreshold;
    // Batches `offered` to `started` - 1 are under way (running, or done
    // and waiting to be offered); batch `started` fills. A batch reads the
    // calm of the `lag` batches before it, so a slot is filled again only
    // once the batches reading it are done too.
    std::array<Slot, 2 * lag + 2> slots;
    std::size_t started = 0;
    std::size_t offered = 0;
    // Every start queued so far: positions (x, y, z by atom) and profiles,
    // one after the other.
    std::vector<double> startPositions;
    std::vector<double> startProfiles;
    std::size_t profileLength = 0;
    Miravel::ConformerStructure scratch;
    RadialProfile rawProfile;
    RadialProfile storedProfile;
    MinimizationCounts counts;
    // Minima above the window at the time they were offered, in that order.
    std::vector<KeptConformer> above;
    std::vector<RadialProfile> aboveProfiles;
    std::function<bool()> stop;
    std::mutex calmMutex;
    std::condition_variable calmTold;
};

}  // namespace VelkorHost
