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
// A shorter span misjudges minimisers that start slowly and then speed up
// (a clash being pulled apart, the minimiser learning its Hessian).
constexpr double remainingDropFactor = 2.0;
constexpr unsigned int hopelessLooks = 4;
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

MinimizationQueue::MinimizationQueue(const RDKit::ROMol& molecule_, MmffForceField& field_,
                                     const Miravel::ConformerStructure& structure, const ConformerEnsemble& ensemble_,
                                     const EnsembleLimits& limits_, MinimizationHelpers* helpers_)
    : molecule(molecule_),
      field(field_),
      ensemble(ensemble_),
      limits(limits_),
      helpers(helpers_),
      helperFields(helpers_ != nullptr ? helpers_->Workers() : 1),
      helperProximities(helpers_ != nullptr ? helpers_->Workers() : 1),
      molecularStructure(structure),
      proximity(structure),
      // Never as wide as the ensemble's own duplicate test: conformers it
      // keeps apart must not be merged here.
      startThreshold(std::min(startDistance, limits_.rmsThreshold / 4.0)),
      settleThreshold(std::min(settleDistance, limits_.rmsThreshold / 2.0)),
      jobs(batchSize, Job{structure, {}, 0.0, Fate::Going}),
      scratch(structure) {
    proximity.Profile(structure, rawProfile);
    profileLength = rawProfile.size();
}

MinimizationQueue::~MinimizationQueue() = default;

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
    jobs[queued].structure.CopyAtomPositions(raw);
    ++queued;
    if (queued == BatchLimit()) {
        Flush(offer);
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
    const std::vector<KeptConformer>& kept = ensemble.Conformers();
    for (std::size_t k = 0; k < kept.size() && kept[k].energy <= energy; ++k) {
        if (measure.Closer(kept[k].structure, snapshot.keptProfiles[k], reached, profile, settleThreshold)) {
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
        } else if (looks >= hopelessLooks && Hopeless(energy, span, snapshot.ceiling)) {
            job.fate = Fate::OutOfWindow;
        } else if (Settled(reached, energy, worker, snapshot, job.profile)) {
            job.fate = Fate::Settled;
        }
        span = energy;
        return job.fate == Fate::Going;
    };
    job.energy = force.MinimizeWatched(job.structure, lookInterval, watch).energy;
}

void MinimizationQueue::Flush(const Offer& offer) {
    if (queued == 0) {
        return;
    }
    // Every minimisation of the batch is judged against the ensemble as it
    // stood before the batch, whichever thread runs it and whenever.
    Snapshot snapshot;
    snapshot.ceiling = Ceiling();
    snapshot.keptProfiles.resize(ensemble.Conformers().size());
    for (std::size_t k = 0; k < snapshot.keptProfiles.size(); ++k) {
        proximity.Profile(ensemble.Conformers()[k].structure, snapshot.keptProfiles[k]);
    }
    const MinimizationHelpers::Work work = [this, &snapshot](unsigned int worker, std::size_t index) {
        Minimize(jobs[index], worker, snapshot);
    };
    if (helpers != nullptr) {
        helpers->Run(queued, work);
    } else {
        for (std::size_t index = 0; index < queued; ++index) {
            work(0, index);
        }
    }
    for (std::size_t index = 0; index < queued; ++index) {
        const Job& job = jobs[index];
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
                break;
        }
    }
    queued = 0;
    ++batches;
}

std::size_t MinimizationQueue::BatchLimit() const {
    return batches >= 8 ? batchSize : std::min(batchSize, firstBatchSize << batches);
}

}  // namespace VelkorHost
