/*
 * Takes each conformer a search hands over, completes it with the hydrogens the search left out,
 * brings it to an energy minimum if the settings ask for that, and offers it to the ensemble when
 * its stereo configuration matches. AddConformer leads there raw, through the queue or by a
 * minimisation on the spot, and the three ways meet in Offer. One buffer, `working`, serves every
 * completion, so each call overwrites the last result. A stop, once noted by CheckStop, stays for
 * good and decides in Finish whether queued conformers are dropped or flushed.
 */
#include "EnsembleClient.h"

#include <algorithm>
#include <utility>

#include "InterruptSignal.h"

namespace VelkorHost {

// The callback keeps `this`, so the client must stay at its address for as long as a queue may
// call it.
EnsembleClient::EnsembleClient(const SearchedMolecule& molecule_, ConformerEnsemble& ensemble_,
                               SearchProgress& progress_, const ClientSettings& settings_, std::string label_,
                               std::string where_)
    : molecule(molecule_),
      ensemble(ensemble_),
      progress(progress_),
      settings(settings_),
      label(std::move(label_)),
      where(std::move(where_)),
      start(molecule_.started == Clock::time_point{} ? Clock::now() : molecule_.started),
      working(molecule_.structure),
      offerToEnsemble(
          [this](const Miravel::ConformerStructure& structure, double energy) { Offer(structure, energy); }) {}

void EnsembleClient::MinimizeThrough(MinimizationQueue* queue_) {
    queue = queue_;
    // The condition holds copies of the start time and the settings, so helper threads never touch
    // `stop`, which CheckStop writes without a lock.
    if (queue != nullptr) {
        // Asked on helper threads too: only the clock and the signal flags.
        queue->StopWhen([started = start, limits = settings] { return StopDue(started, limits) != Stop::None; });
    }
}

void EnsembleClient::Finish() {
    if (queue == nullptr) {
        return;
    }
    // Only an interrupt drops the queued conformers; after the time limit they are flushed, as at
    // a normal end.
    if (stop == Stop::Interrupt) {
        queue->Drop(offerToEnsemble);
    } else {
        queue->Flush(offerToEnsemble);
    }
}

int EnsembleClient::Minimized() const { return queue != nullptr ? queue->Counts().minimized : minimized; }

Miravel::ConformerStructure& EnsembleClient::Complete(const Miravel::ConformerStructure& structure) {
    working.CopyAtomPositions(structure);
    if (molecule.hydrogens != nullptr) {
        molecule.hydrogens->Place(working);
    }
    return working;
}

double EnsembleClient::CalculateEnergy(const Miravel::ConformerStructure& structure) {
    return molecule.field.Energy(Complete(structure));
}

bool EnsembleClient::Minimize(Miravel::ConformerStructure& structure, double& energy) {
    const MmffForceField::Minimum minimum =
        molecule.field.Minimize(structure, [this](unsigned int, unsigned int) { return CheckStop(); });
    energy = minimum.energy;
    // Orientations are tried only from a finished minimum. A stop during Improve does not change
    // the result: the structure still counts as minimised.
    if (!minimum.stopped && molecule.orientations != nullptr) {
        molecule.orientations->Improve(molecule.field, structure, energy,
                                       [this](unsigned int, unsigned int) { return CheckStop(); });
    }
    return !minimum.stopped;
}

double EnsembleClient::OptimizeStructure(Miravel::ConformerStructure& structure) {
    Miravel::ConformerStructure& whole = Complete(structure);
    double energy = 0.0;
    // Stopped half-way, the search sees the stop at its next poll.
    Minimize(whole, energy);
    // The work was done in `working`, so the positions have to be copied back to the caller's
    // structure.
    structure.CopyAtomPositions(whole);
    return energy;
}

void EnsembleClient::AddConformer(const Miravel::ConformerStructure& structure,
                                  const Miravel::ConformerStructure** optimized, const double* energy, int) {
    // Counted before the stop check, so conformers skipped after a stop are included.
    ++generated;
    // Once stopped, the search only runs on to its next poll: skip the work.
    if (CheckStop()) {
        return;
    }
    Miravel::ConformerStructure& whole = Complete(structure);
    if (!settings.minimize) {
        Offer(whole, energy != nullptr ? *energy : molecule.field.Energy(whole));
        return;
    }
    if (queue != nullptr) {
        queue->Add(whole, offerToEnsemble);
        return;
    }
    double minimum = 0.0;
    if (!Minimize(whole, minimum)) {
        return;  // not a minimum: not a conformer of the ensemble
    }
    ++minimized;
    Offer(whole, minimum);
    // Points into this object: the next call that completes a structure overwrites it.
    if (optimized != nullptr) {
        *optimized = &working;
    }
}

void EnsembleClient::Offer(const Miravel::ConformerStructure& structure, double energy) {
    if (molecule.stereo.Matches(structure)) {
        ensemble.Add(structure, energy);
    } else {
        ++stereoChanged;
    }
}

bool EnsembleClient::StopRequested() { return CheckStop(); }

EnsembleClient::Stop EnsembleClient::StopDue(Clock::time_point started, const ClientSettings& settings) {
    // Asked before the time limit, so when both hold the reason is Interrupt.
    if (InterruptSignal::Received() || (settings.stopRequest != nullptr && settings.stopRequest->load())) {
        return Stop::Interrupt;
    }
    if (settings.maxSeconds > 0.0 &&
        std::chrono::duration<double>(Clock::now() - started).count() >= settings.maxSeconds) {
        return Stop::TimeLimit;
    }
    return Stop::None;
}

bool EnsembleClient::CheckStop() {
    // The first cause is kept: Ctrl-C after the time limit leaves TimeLimit, and Finish still
    // flushes.
    if (stop == Stop::None) {
        stop = StopDue(start, settings);
    }
    return stop != Stop::None;
}

void EnsembleClient::ProgressWithin(double before, double total) {
    progressBefore = before;
    progressTotal = total;
}

void EnsembleClient::UpdateProgress(int done, int total) {
    if (progressTotal > 0.0) {
        // With 200 before and 1000 in total, 50 done shows as 250; with 980 before it is capped at
        // 1000.
        done = static_cast<int>(std::min(progressBefore + done, progressTotal));
        total = static_cast<int>(progressTotal);
    }
    progress.Update(label, done, total, ensemble.Conformers().size());
}

void EnsembleClient::ReportMessage(const std::string& text) {
    if (settings.relayMessages) {
        progress.Message("velkor: " + where + ": " + text);
    }
}

}  // namespace VelkorHost
