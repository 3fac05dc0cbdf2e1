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

// The calling thread's own object for worker 0, else the helper's, made
// from `source` on first use (on the helper's thread: no other touches it).
template <typename T, typename Source>
T& ForWorker(std::vector<std::unique_ptr<T>>& helpers, unsigned int worker, T& own, const Source& source) {
    if (worker == 0) {
        return own;
    }
    std::unique_ptr<T>& made = helpers.at(worker);
    if (!made) {
        made = std::make_unique<T>(source);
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
      molecularStructure(structure),
      proximity(structure),
      // Never as wide as the ensemble's own duplicate test: conformers it
      // keeps apart must not be merged here.
      startThreshold(std::min(startDistance, limits_.rmsThreshold / 4.0)),
      settleThreshold(std::min(settleDistance, limits_.rmsThreshold / 2.0)),
      scratch(structure) {
    for (Slot& slot : slots) {
        slot.jobs.assign(batchSize, Job{structure, {}, 0.0, Fate::Going});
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
    return ForWorker(helperFields, worker, field, molecule);
}

ConformerProximity& MinimizationQueue::Proximity(unsigned int worker) {
    return ForWorker(helperProximities, worker, proximity, molecularStructure);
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
    slot.jobs[slot.count].structure.CopyAtomPositions(raw);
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
    slot.running = true;
    ++started;
    if (helpers == nullptr) {
        RunHere(slot);
        return;
    }
    helpers->Start(
        slot.batch, slot.count,
        [this, &slot](unsigned int worker, std::size_t index) { Minimize(slot.jobs[index], worker, slot.snapshot); },
        this);
}

void MinimizationQueue::RunHere(Slot& slot) {
    for (std::size_t index = 0; index < slot.count; ++index) {
        Minimize(slot.jobs[index], 0, slot.snapshot);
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

void MinimizationQueue::Minimize(Job& job, unsigned int worker, const Snapshot& snapshot) {
    MmffForceField& force = Field(worker);
    job.fate = Fate::Going;
    // The energies of the last looks, the start's first, by look modulo
    // their count.
    std::array<double, hopelessLooks> earlier;
    earlier.fill(force.Energy(job.structure));
    unsigned int looks = 0;
    const MmffForceField::Watch watch = [&](double energy, const Miravel::ConformerStructure& reached) {
        double& span = earlier[looks % hopelessLooks];
        ++looks;
        if (stop && stop()) {
            job.fate = Fate::Stopped;
        } else if (looks >= hopelessLooks && Hopeless(energy, span, snapshot.ceiling) &&
                   (!checks.steadyDropOnly || !Speeding(earlier, looks, energy))) {
            job.fate = Fate::OutOfWindow;
        } else if (Settled(reached, energy, worker, snapshot, job.profile)) {
            job.fate = Fate::Settled;
        } else if (HeadingAbove(reached, energy, worker, snapshot, job.profile)) {
            job.fate = Fate::OutOfWindow;
        }
        span = energy;
        return job.fate == Fate::Going;
    };
    job.energy = force.MinimizeWatched(job.structure, lookInterval, watch).energy;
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
