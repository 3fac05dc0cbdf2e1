#include "MinimizationQueue.h"

#include <algorithm>
#include <array>

namespace VelkorHost {

namespace {

// A start this close to one queued before ends in the same minimum (a
// symmetric copy of it, typically, or a Monte Carlo jump that barely moved).
constexpr double startDistance = 0.1;
// A conformer under way this close to a minimum found, and above it, slides
// down into it.
constexpr double settleDistance = 0.25;
// The energy drop of the last `hopelessLooks` intervals is taken as at most
// this fraction of what the rest of the minimisation can still bring down.
constexpr double remainingDropFactor = 2.0;
// And the energy must lie this far above the ceiling (kcal/mol), so that a
// conformer near the window goes on to the end.
constexpr double hopelessMargin = 5.0;

// A calm conformer this close to a conformer queued before it, or to a
// minimum of the ensemble (as a share of the ensemble's duplicate
// threshold), ends in the same minimum ...
constexpr double calmRadius = 0.8;
// ... when it lies above it, or no more than this below a conformer queued
// before it (kcal/mol): two copies of one minimum on their last steps down,
// of which the first goes on.
constexpr double calmTie = 0.2;
// A calm conformer this far above the ceiling (kcal/mol) stays out of it.
constexpr double calmMargin = 1.0;
// A minimum this far above the ceiling (kcal/mol) is not worth turning its
// hydrogens: few turns bring a conformer down that much.
constexpr double orientationMargin = 2.0;

// The calling thread's own object for worker 0, else the helper's, made
// from `source` on first use (on the helper's thread: no other touches it).
template <typename T, typename... Source>
T& ForWorker(std::vector<std::unique_ptr<T>>& helpers, unsigned int worker, T& own, const Source&... source) {
    if (worker == 0) {
        return own;
    }
    std::unique_ptr<T>& made = helpers.at(worker);
    if (!made) {
        made = std::make_unique<T>(source...);
    }
    return *made;
}

}  // namespace

MinimizationChecks MinimizationChecks::For(int conformers) {
    MinimizationChecks checks;
    if (conformers >= carefulFrom) {
        // Measured with bench/minimization.py on the CDK2 ligands, random
        // sampling and Monte Carlo with 300 conformers: the quick checks
        // lost the lowest minimum of one ligand each.
        checks.settleEnergy = 1.0;
        checks.steadyDropOnly = true;
        // A drop of 0.5 kcal/mol in 10 steps can be a stall before the way
        // down to the lowest minimum.
        checks.calmDrop = 0.05;
    }
    return checks;
}

MinimizationQueue::MinimizationQueue(const RDKit::ROMol& molecule_, MmffForceField& field_,
                                     const Miravel::ConformerStructure& structure, const ConformerEnsemble& ensemble_,
                                     const EnsembleLimits& limits_, MinimizationHelpers* helpers_,
                                     const MinimizationChecks& checks_)
    : molecule(molecule_),
      field(field_),
      ensemble(ensemble_),
      limits(limits_),
      checks(checks_),
      helpers(helpers_),
      helperFields(helpers_ != nullptr ? helpers_->Workers() : 1),
      helperProximities(helpers_ != nullptr ? helpers_->Workers() : 1),
      helperOrientations(helpers_ != nullptr ? helpers_->Workers() : 1),
      molecularStructure(structure),
      proximity(structure),
      orientations(molecule_, structure),
      // Never as wide as the ensemble's own duplicate test: conformers it
      // keeps apart must not be merged here.
      startThreshold(std::min(startDistance, limits_.rmsThreshold / 4.0)),
      settleThreshold(std::min(settleDistance, limits_.rmsThreshold / 2.0)),
      scratch(structure) {
    for (Slot& slot : slots) {
        slot.jobs.assign(batchSize, Job{structure, {}, 0.0, Fate::Going, Calm{false, false, 0.0, structure, {}}});
    }
    proximity.Profile(structure, rawProfile);
    profileLength = rawProfile.size();
}

MinimizationQueue::~MinimizationQueue() {
    // The helpers must be done with the batches before they go.
    for (Slot& slot : slots) {
        try {
            Await(slot);
        } catch (...) {
            // Leaving after an error already: the batch's own is dropped.
        }
    }
}

MmffForceField& MinimizationQueue::Field(unsigned int worker) {
    MmffForceField& made = ForWorker(helperFields, worker, field, molecule, field.Model());
    if (&made != &field && made.HeldAtoms() != field.HeldAtoms()) {
        made.HoldAtoms(field.HeldAtoms());
    }
    return made;
}

ConformerProximity& MinimizationQueue::Proximity(unsigned int worker) {
    return ForWorker(helperProximities, worker, proximity, molecularStructure);
}

HydrogenOrientations& MinimizationQueue::Orientations(unsigned int worker) {
    return ForWorker(helperOrientations, worker, orientations, orientations, molecularStructure);
}

bool MinimizationQueue::NearQueuedStart(const Miravel::ConformerStructure& raw) {
    proximity.Profile(raw, rawProfile);
    const std::size_t atoms = scratch.Atoms().size();
    const std::size_t starts = profileLength > 0 ? startProfiles.size() / profileLength : 0;
    storedProfile.resize(profileLength);
    for (std::size_t s = 0; s < starts; ++s) {
        std::copy_n(startProfiles.begin() + static_cast<std::ptrdiff_t>(s * profileLength), profileLength,
                    storedProfile.begin());
        if (ConformerProximity::ProfileBound(rawProfile, storedProfile) >= startThreshold) {
            continue;
        }
        const double* position = &startPositions[3 * atoms * s];
        for (Miravel::ConformerAtom& atom : scratch.Atoms()) {
            atom.Coord(Miravel::CPoint3d(position[0], position[1], position[2]));
            position += 3;
        }
        if (proximity.Closer(scratch, storedProfile, raw, rawProfile, startThreshold)) {
            return true;
        }
    }
    return false;
}

void MinimizationQueue::NoteStart(const Miravel::ConformerStructure& raw) {
    for (const Miravel::ConformerAtom& atom : raw.Atoms()) {
        startPositions.push_back(atom.Coord().x);
        startPositions.push_back(atom.Coord().y);
        startPositions.push_back(atom.Coord().z);
    }
    startProfiles.insert(startProfiles.end(), rawProfile.begin(), rawProfile.end());
}

void MinimizationQueue::Add(const Miravel::ConformerStructure& raw, const Offer& offer) {
    if (startThreshold > 0.0 && NearQueuedStart(raw)) {
        ++counts.sameStart;
        return;
    }
    NoteStart(raw);
    Slot& slot = Filling();
    Job& job = slot.jobs[slot.count];
    job.structure.CopyAtomPositions(raw);
    {
        const std::lock_guard<std::mutex> lock(calmMutex);
        job.calm.told = false;
    }
    ++slot.count;
    if (slot.count == BatchLimit(started)) {
        Start(offer);
    }
}

void MinimizationQueue::Start(const Offer& offer) {
    while (started - offered > LagBefore(started)) {
        OfferOldest(offer);
    }
    Slot& slot = Filling();
    TakeSnapshot(slot.snapshot);
    slot.earlier.clear();
    for (std::size_t batch = offered; batch < started; ++batch) {
        const Slot& before = slots[batch % slots.size()];
        for (std::size_t index = 0; index < before.count; ++index) {
            slot.earlier.push_back(&before.jobs[index]);
        }
    }
    slot.running = true;
    ++started;
    if (helpers == nullptr) {
        RunHere(slot);
        return;
    }
    helpers->Start(
        slot.batch, slot.count,
        [this, &slot](unsigned int worker, std::size_t index) { Minimize(slot, index, worker); }, this);
}

void MinimizationQueue::RunHere(Slot& slot) {
    for (std::size_t index = 0; index < slot.count; ++index) {
        Minimize(slot, index, 0);
    }
}

void MinimizationQueue::TakeSnapshot(Snapshot& snapshot) {
    snapshot.ceiling = Ceiling();
    const std::vector<KeptConformer>& kept = ensemble.Conformers();
    snapshot.kept.assign(kept.begin(), kept.end());
    snapshot.keptProfiles.resize(kept.size());
    for (std::size_t k = 0; k < kept.size(); ++k) {
        proximity.Profile(kept[k].structure, snapshot.keptProfiles[k]);
    }
    snapshot.above.assign(above.begin(), above.end());
    snapshot.aboveProfiles.assign(aboveProfiles.begin(), aboveProfiles.end());
}

void MinimizationQueue::NoteAbove(const Miravel::ConformerStructure& minimum, double energy) {
    if (above.size() >= mostAbove || settleThreshold <= 0.0 || energy <= Ceiling()) {
        return;
    }
    above.push_back(KeptConformer{minimum, energy});
    aboveProfiles.emplace_back();
    proximity.Profile(minimum, aboveProfiles.back());
}

void MinimizationQueue::Await(Slot& slot) {
    if (!slot.running) {
        return;
    }
    slot.running = false;
    if (helpers != nullptr) {
        helpers->Wait(slot.batch);
    }
}

void MinimizationQueue::OfferOldest(const Offer& offer) {
    Slot& slot = slots[offered % slots.size()];
    ++offered;
    Await(slot);
    for (std::size_t index = 0; index < slot.count; ++index) {
        const Job& job = slot.jobs[index];
        switch (job.fate) {
            case Fate::Settled:
                ++counts.settled;
                break;
            case Fate::OutOfWindow:
                ++counts.outOfWindow;
                break;
            case Fate::Stopped:
                break;  // not at a minimum: no conformer
            case Fate::Going:
                ++counts.minimized;
                offer(job.structure, job.energy);
                NoteAbove(job.structure, job.energy);
                break;
        }
    }
    slot.count = 0;
}

void MinimizationQueue::Flush(const Offer& offer) {
    if (Filling().count > 0) {
        Start(offer);
    }
    while (offered < started) {
        OfferOldest(offer);
    }
}

void MinimizationQueue::Drop(const Offer& offer) {
    Filling().count = 0;
    // Minimisations the stop caught are left out; those done are minima.
    while (offered < started) {
        OfferOldest(offer);
    }
}

double MinimizationQueue::Ceiling() const {
    if (ensemble.Empty()) {
        return std::numeric_limits<double>::infinity();
    }
    double ceiling = ensemble.LowestEnergy() + limits.energyWindow;
    if (limits.maxConformers > 0 && ensemble.Conformers().size() >= limits.maxConformers) {
        ceiling = std::min(ceiling, ensemble.Conformers().back().energy);
    }
    return ceiling;
}

bool MinimizationQueue::Hopeless(double energy, double earlier, double ceiling) {
    return energy - remainingDropFactor * (earlier - energy) > ceiling + hopelessMargin;
}

bool MinimizationQueue::Settled(const Miravel::ConformerStructure& reached, double energy, unsigned int worker,
                                const Snapshot& snapshot, RadialProfile& profile) {
    if (settleThreshold <= 0.0) {
        return false;
    }
    ConformerProximity& measure = Proximity(worker);
    measure.Profile(reached, profile);
    const std::vector<KeptConformer>& kept = snapshot.kept;
    for (std::size_t k = 0; k < kept.size() && kept[k].energy <= energy; ++k) {
        if (energy - kept[k].energy > checks.settleEnergy) {
            continue;
        }
        if (measure.Closer(kept[k].structure, snapshot.keptProfiles[k], reached, profile, settleThreshold)) {
            return true;
        }
    }
    return false;
}

bool MinimizationQueue::HeadingAbove(const Miravel::ConformerStructure& reached, double energy, unsigned int worker,
                                     const Snapshot& snapshot, const RadialProfile& profile) {
    // Settled has just measured `profile` when there is a threshold.
    if (settleThreshold <= 0.0) {
        return false;
    }
    ConformerProximity& measure = Proximity(worker);
    for (std::size_t k = 0; k < snapshot.above.size(); ++k) {
        const KeptConformer& minimum = snapshot.above[k];
        // As careful as Settled: the conformer may be passing it by.
        if (minimum.energy <= snapshot.ceiling || minimum.energy > energy ||
            energy - minimum.energy > checks.settleEnergy) {
            continue;
        }
        if (measure.Closer(minimum.structure, snapshot.aboveProfiles[k], reached, profile, settleThreshold)) {
            return true;
        }
    }
    return false;
}

void MinimizationQueue::TellCalm(Job& job, const Miravel::ConformerStructure* reached, double energy,
                                 unsigned int worker) {
    if (job.calm.told) {
        return;  // only the job's own thread sets it
    }
    job.calm.usable = reached != nullptr;
    if (reached != nullptr) {
        job.calm.energy = energy;
        job.calm.structure.CopyAtomPositions(*reached);
        Proximity(worker).Profile(*reached, job.calm.profile);
    }
    {
        const std::lock_guard<std::mutex> lock(calmMutex);
        job.calm.told = true;
    }
    calmTold.notify_all();
}

MinimizationQueue::Fate MinimizationQueue::JudgeCalm(const Slot& slot, std::size_t index,
                                                     const Miravel::ConformerStructure& reached, double energy,
                                                     unsigned int worker, double& ceiling) {
    // Stops at the first calm for which `test` holds.
    const auto anyBefore = [&slot, index](const auto& test) {
        for (const Job* job : slot.earlier) {
            if (test(job->calm)) {
                return true;
            }
        }
        for (std::size_t k = 0; k < index; ++k) {
            if (test(slot.jobs[k].calm)) {
                return true;
            }
        }
        return false;
    };
    {
        // The conformers before this one were taken up before it, and each
        // tells its calm without waiting for a later one.
        std::unique_lock<std::mutex> lock(calmMutex);
        anyBefore([&](const Calm& calm) {
            calmTold.wait(lock, [&calm] { return calm.told; });
            return false;
        });
    }
    anyBefore([&](const Calm& calm) {
        if (calm.usable) {
            ceiling = std::min(ceiling, calm.energy + limits.energyWindow);
        }
        return false;
    });
    if (energy - calmMargin > ceiling) {
        return Fate::OutOfWindow;
    }
    if (settleThreshold <= 0.0) {
        return Fate::Going;
    }
    const double radius = calmRadius * limits.rmsThreshold;
    const RadialProfile& profile = slot.jobs[index].calm.profile;
    ConformerProximity& measure = Proximity(worker);
    // `tie`: how far the other may lie above this conformer.
    const auto sameMinimum = [&](double otherEnergy, const Miravel::ConformerStructure& other,
                                 const RadialProfile& otherProfile, double tie) {
        return otherEnergy <= energy + tie && energy - otherEnergy <= checks.settleEnergy &&
               measure.Closer(other, otherProfile, reached, profile, radius);
    };
    if (anyBefore([&](const Calm& calm) {
            return calm.usable && sameMinimum(calm.energy, calm.structure, calm.profile, calmTie);
        })) {
        return Fate::Settled;
    }
    // A minimum found above a calm conformer next to it is another one.
    const Snapshot& snapshot = slot.snapshot;
    for (std::size_t k = 0; k < snapshot.kept.size(); ++k) {
        if (sameMinimum(snapshot.kept[k].energy, snapshot.kept[k].structure, snapshot.keptProfiles[k], 0.0)) {
            return Fate::Settled;
        }
    }
    return Fate::Going;
}

void MinimizationQueue::Minimize(Slot& slot, std::size_t index, unsigned int worker) {
    Job& job = slot.jobs[index];
    const Snapshot& snapshot = slot.snapshot;
    // However the minimisation ends, an error too, the conformers queued
    // after it hear of it.
    struct Teller {
        MinimizationQueue& queue;
        Job& job;
        unsigned int worker;
        ~Teller() { queue.TellCalm(job, nullptr, 0.0, worker); }
    } teller{*this, job, worker};
    MmffForceField& force = Field(worker);
    job.fate = Fate::Going;
    // The energies of the last looks, the start's first, by look modulo
    // their count.
    std::array<double, hopelessLooks> earlier;
    earlier.fill(force.Energy(job.structure));
    unsigned int looks = 0;
    double ceiling = snapshot.ceiling;
    const MmffForceField::Watch watch = [&](double energy, const Miravel::ConformerStructure& reached) {
        const double last = earlier[(looks + hopelessLooks - 1) % hopelessLooks];
        double& span = earlier[looks % hopelessLooks];
        ++looks;
        if (stop && stop()) {
            job.fate = Fate::Stopped;
        } else if (!job.calm.told && last - energy < checks.calmDrop) {
            TellCalm(job, &reached, energy, worker);
            job.fate = JudgeCalm(slot, index, reached, energy, worker, ceiling);
        }
        if (job.fate == Fate::Going) {
            if (looks >= hopelessLooks && Hopeless(energy, span, ceiling) &&
                (!checks.steadyDropOnly || !Speeding(earlier, looks, energy))) {
                job.fate = Fate::OutOfWindow;
            } else if (Settled(reached, energy, worker, snapshot, job.profile)) {
                job.fate = Fate::Settled;
            } else if (HeadingAbove(reached, energy, worker, snapshot, job.profile)) {
                job.fate = Fate::OutOfWindow;
            }
        }
        span = energy;
        return job.fate == Fate::Going;
    };
    job.energy = force.MinimizeWatched(job.structure, lookInterval, watch).energy;
    if (job.fate == Fate::Going) {
        // Converged before a calm look: the minimum itself.
        TellCalm(job, &job.structure, job.energy, worker);
    }
    if (job.fate == Fate::Going && job.energy <= ceiling + orientationMargin) {
        Orientations(worker).Improve(force, job.structure, job.energy,
                                     [this](unsigned int, unsigned int) { return stop && stop(); });
    }
}

bool MinimizationQueue::Speeding(const std::array<double, hopelessLooks>& earlier, unsigned int looks, double energy) {
    // Look k's energy is at k - 1 modulo the count; `looks` is the current.
    const double previous = earlier[(looks - 2) % hopelessLooks];
    const double before = earlier[(looks - 3) % hopelessLooks];
    return previous - energy > before - previous;
}

std::size_t MinimizationQueue::BatchLimit(std::size_t batch) {
    return batch >= growingBatches ? batchSize : std::min(batchSize, firstBatchSize << batch);
}

std::size_t MinimizationQueue::LagBefore(std::size_t batch) { return batch < growingBatches ? 0 : lag; }

}  // namespace VelkorHost
