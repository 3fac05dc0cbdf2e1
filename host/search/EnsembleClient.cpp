#include "EnsembleClient.h"

#include <utility>

#include "InterruptSignal.h"

namespace VelkorHost {

EnsembleClient::EnsembleClient(const SearchedMolecule& molecule_, ConformerEnsemble& ensemble_,
                               SearchProgress& progress_, const ClientSettings& settings_, std::string label_,
                               std::string where_)
    : molecule(molecule_),
      ensemble(ensemble_),
      progress(progress_),
      settings(settings_),
      label(std::move(label_)),
      where(std::move(where_)),
      start(Clock::now()),
      working(molecule_.structure) {}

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

double EnsembleClient::OptimizeStructure(Miravel::ConformerStructure& structure) {
    Miravel::ConformerStructure& whole = Complete(structure);
    const double energy = molecule.field.Minimize(whole);
    structure.CopyAtomPositions(whole);
    return energy;
}

void EnsembleClient::AddConformer(const Miravel::ConformerStructure& structure,
                                  const Miravel::ConformerStructure** optimized, const double* energy, int) {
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
    const double minimum = molecule.field.Minimize(whole);
    Offer(whole, minimum);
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

bool EnsembleClient::CheckStop() {
    if (stop == Stop::None) {
        if (InterruptSignal::Received() || (settings.stopRequest != nullptr && settings.stopRequest->load())) {
            stop = Stop::Interrupt;
        } else if (settings.maxSeconds > 0.0 &&
                   std::chrono::duration<double>(Clock::now() - start).count() >= settings.maxSeconds) {
            stop = Stop::TimeLimit;
        }
    }
    return stop != Stop::None;
}

void EnsembleClient::UpdateProgress(int done, int total) {
    progress.Update(label, done, total, ensemble.Conformers().size());
}

void EnsembleClient::ReportMessage(const std::string& text) {
    if (settings.relayMessages) {
        progress.Message("velkor: " + where + ": " + text);
    }
}

}  // namespace VelkorHost
