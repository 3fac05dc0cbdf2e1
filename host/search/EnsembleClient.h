// The host side of a conformer search: MMFF94 energies and minimisation, the
// ensemble of distinct low-energy conformers, progress, messages and the
// stop on Ctrl-C or at the time limit.
#pragma once

#include <atomic>
#include <chrono>
#include <string>

#include "ClosureHydrogens.h"
#include "ConformerEnsemble.h"
#include "MmffForceField.h"
#include "SearchProgress.h"
#include "StereoSignature.h"
#include <velkor/IConformerClient.h>

namespace VelkorHost {

struct ClientSettings {
    // Minimise every conformer before it is judged (the default).
    bool minimize = true;
    // Stop after this many seconds; 0: no limit.
    double maxSeconds = 0.0;
    // Pass the library's messages on to the user.
    bool relayMessages = true;
    // Set by another thread to stop the search as if interrupted; or null.
    // Ctrl-C stops it too while an InterruptSignal is installed.
    const std::atomic<bool>* stopRequest = nullptr;
};

// What the client knows of the molecule searched.
struct SearchedMolecule {
    MmffForceField& field;
    // Conformers in another configuration are left out.
    const StereoSignature& stereo;
    // Every atom, in the force field's order.
    const Miravel::ConformerStructure& structure;
    // Hydrogens the search runs without, or null.
    const ClosureHydrogens* hydrogens = nullptr;
};

class EnsembleClient : public Miravel::IConformerClient {
public:
    enum class Stop { None, TimeLimit, Interrupt };

    // `label` names the molecule in progress and `where` prefixes messages.
    EnsembleClient(const SearchedMolecule& molecule, ConformerEnsemble& ensemble, SearchProgress& progress,
                   const ClientSettings& settings, std::string label, std::string where);

    double CalculateEnergy(const Miravel::ConformerStructure& structure) override;
    double OptimizeStructure(Miravel::ConformerStructure& structure) override;
    void AddConformer(const Miravel::ConformerStructure& structure, const Miravel::ConformerStructure** optimized,
                      const double* energy, int flags) override;
    bool StopRequested() override;
    void UpdateProgress(int done, int total) override;
    void ReportMessage(const std::string& text) override;

    // Conformers the search handed over.
    int Generated() const { return generated; }
    // Of those, the ones left out as another stereoisomer.
    int StereoChanged() const { return stereoChanged; }
    // Why the search was stopped, if it was.
    Stop StopReason() const { return stop; }

private:
    using Clock = std::chrono::steady_clock;
    // The whole molecule at the positions of the search's structure.
    Miravel::ConformerStructure& Complete(const Miravel::ConformerStructure& structure);
    // Notes a stop once its cause is there; true from then on.
    bool CheckStop();
    void Offer(const Miravel::ConformerStructure& structure, double energy);

    SearchedMolecule molecule;
    ConformerEnsemble& ensemble;
    SearchProgress& progress;
    ClientSettings settings;
    std::string label;
    std::string where;
    Clock::time_point start;
    // The last conformer, completed (and minimised); handed back to the
    // search as its optimised structure.
    Miravel::ConformerStructure working;
    int generated = 0;
    int stereoChanged = 0;
    Stop stop = Stop::None;
};

}  // namespace VelkorHost
