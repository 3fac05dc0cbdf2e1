#include "MinimizationQueue.h"

#include <algorithm>

namespace VelkorHost {

namespace {

// A start this close to one queued before ends in the same minimum (a
// symmetric copy of it, typically, or a Monte Carlo jump that barely moved).
constexpr double startDistance = 0.1;
// After the first stretch a conformer this close to a minimum found, and
// above it, slides down into it.
constexpr double settleDistance = 0.25;
// A stretch's energy drop is taken as at most this fraction of what the
// next stretches can still bring down.
constexpr double remainingDropFactor = 2.0;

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
      proximity(structure),
      // Never as wide as the ensemble's own duplicate test: conformers it
      // keeps apart must not be merged here.
      startThreshold(std::min(startDistance, limits_.rmsThreshold / 4.0)),
      settleThreshold(std::min(settleDistance, limits_.rmsThreshold / 2.0)),
      jobs(batchSize, Job{structure, {}, 0.0, 0.0, 0, false, Fate::Going}),
      scratch(structure) {
    proximity.Profile(structure, rawProfile);
    profileLength = rawProfile.size();
}

MinimizationQueue::~MinimizationQueue() = default;

MmffForceField& MinimizationQueue::Field(unsigned int worker) {
    if (worker == 0) {
        return field;
    }
    std::unique_ptr<MmffForceField>& own = helperFields.at(worker);
    if (!own) {
        own = std::make_unique<MmffForceField>(molecule);
    }
    return *own;
}

bool MinimizationQueue::NearQueuedStart(const Miravel::ConformerStructure& raw) {
    proximity.Profile(raw, rawProfile);
    const std::size_t atoms = scratch.Atoms().size();
    const std::size_t starts = profileLength > 0 ? startProfiles.size() / profileLength : 0;
    RadialProfile& stored = storedProfile;
    stored.resize(profileLength);
    for (std::size_t s = 0; s < starts; ++s) {
        std::copy_n(startProfiles.begin() + static_cast<std::ptrdiff_t>(s * profileLength), profileLength,
                    stored.begin());
        if (ConformerProximity::ProfileBound(rawProfile, stored) >= startThreshold) {
            continue;
        }
        const double* position = &startPositions[3 * atoms * s];
        for (Miravel::ConformerAtom& atom : scratch.Atoms()) {
            atom.Coord(Miravel::CPoint3d(position[0], position[1], position[2]));
            position += 3;
        }
        if (proximity.Closer(scratch, stored, raw, rawProfile, startThreshold)) {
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
    if (queued == batchSize) {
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

void MinimizationQueue::Stretch(Job& job, MmffForceField& force, unsigned int iterations) const {
    job.previous = job.energy;
    bool stopped = false;
    const MmffForceField::SliceCallback beforeSlice = [this, &stopped](unsigned int, unsigned int) {
        return stopped = stop && stop();
    };
    job.energy = force.MinimizeFor(job.structure, iterations, job.converged, beforeSlice);
    job.iterations += iterations;
    if (stopped) {
        job.fate = Fate::Stopped;
    }
}

bool MinimizationQueue::Hopeless(const Job& job, double ceiling) {
    return job.energy - remainingDropFactor * (job.previous - job.energy) > ceiling;
}

void MinimizationQueue::ForEachJob(const std::function<void(Job&, MmffForceField&)>& stretch) {
    const MinimizationHelpers::Work work = [this, &stretch](unsigned int worker, std::size_t index) {
        Job& job = jobs[index];
        if (job.fate == Fate::Going) {
            stretch(job, Field(worker));
        }
    };
    if (helpers != nullptr) {
        helpers->Run(queued, work);
    } else {
        for (std::size_t index = 0; index < queued; ++index) {
            work(0, index);
        }
    }
}

bool MinimizationQueue::Settled(std::size_t index, const std::vector<RadialProfile>& keptProfiles) {
    if (settleThreshold <= 0.0) {
        return false;
    }
    const Job& job = jobs[index];
    const std::vector<KeptConformer>& kept = ensemble.Conformers();
    for (std::size_t k = 0; k < kept.size() && kept[k].energy <= job.energy; ++k) {
        if (proximity.Closer(kept[k].structure, keptProfiles[k], job.structure, job.profile, settleThreshold)) {
            return true;
        }
    }
    // Conformers of this batch that went on before it, lower down the same
    // slope, take it along.
    for (std::size_t before = 0; before < index; ++before) {
        const Job& other = jobs[before];
        if (other.fate == Fate::Going && other.energy <= job.energy &&
            proximity.Closer(other.structure, other.profile, job.structure, job.profile, settleThreshold)) {
            return true;
        }
    }
    return false;
}

void MinimizationQueue::Flush(const Offer& offer) {
    if (queued == 0) {
        return;
    }
    // Judged against the ensemble as it stood before the batch.
    const double ceiling = Ceiling();
    ForEachJob([this](Job& job, MmffForceField& force) {
        job.fate = Fate::Going;
        job.iterations = 0;
        job.energy = force.Energy(job.structure);
        Stretch(job, force, firstStretch);
    });
    // (A job stopped in its first stretch counts as neither settled nor
    // out of the window below: it is left as it is.)
    std::vector<RadialProfile> keptProfiles(ensemble.Conformers().size());
    for (std::size_t k = 0; k < keptProfiles.size(); ++k) {
        proximity.Profile(ensemble.Conformers()[k].structure, keptProfiles[k]);
    }
    for (std::size_t index = 0; index < queued; ++index) {
        Job& job = jobs[index];
        proximity.Profile(job.structure, job.profile);
        if (job.converged || job.fate == Fate::Stopped) {
            continue;
        }
        if (Hopeless(job, ceiling)) {
            job.fate = Fate::OutOfWindow;
        } else if (Settled(index, keptProfiles)) {
            job.fate = Fate::Settled;
        }
    }
    ForEachJob([this, ceiling](Job& job, MmffForceField& force) {
        for (unsigned int stretch = 2 * firstStretch; !job.converged && job.iterations < MmffForceField::maxIterations;
             stretch *= 2) {
            Stretch(job, force, std::min(stretch, MmffForceField::maxIterations - job.iterations));
            if (job.fate == Fate::Stopped) {
                return;
            }
            if (!job.converged && Hopeless(job, ceiling)) {
                job.fate = Fate::OutOfWindow;
                return;
            }
        }
    });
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
}

}  // namespace VelkorHost
