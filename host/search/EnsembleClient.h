// The host side of a conformer search: MMFF94 energies and minimisation, the
// ensemble of distinct low-energy conformers, progress, messages and the
// stop on Ctrl-C or at the time limit.
#pragma once

#include <atomic>
#include <chrono>
#include <string>

#include "ClosureHydrogens.h"
#include "ConformerEnsemble.h"
#include "HydrogenOrientations.h"
#include "MinimizationQueue.h"
#include "MmffForceField.h"
#include "SearchProgress.h"
#include "StereoSignature.h"
#include <velkor/IConformerClient.h>

namespace VelkorHost {

struct ClientSettings {
    // Minimise every conformer before it is judged (the default).
    bool minimize = true;
    // Minimise every raw conformer to the end rather than only those a
    // minimisation queue passes (when the search has one).
    bool minimizeAll = false;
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
    // When the molecule's search began (its time limit counts from there);
    // the client's construction when left at the epoch.
    std::chrono::steady_clock::time_point started{};
    // Sets the hydrogens of each minimum to their best orientation, or null.
    HydrogenOrientations* orientations = nullptr;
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

    // Minimise through the queue (not owned; null: each conformer at once).
    // Searches that build on the minimised conformer cannot use one.
    void MinimizeThrough(MinimizationQueue* queue);
    // Minimises what the queue still holds; call when the search returns.
    void Finish();
    // Progress of a search run in parts: the next run's counts come after
    // `before` of `total` (a total of 0: as the run counts them).
    void ProgressWithin(double before, double total);
    // Whether the library's messages reach the user from now on.
    void RelayMessages(bool relay) { settings.relayMessages = relay; }

    // Conformers the search handed over.
    int Generated() const { return generated; }
    // Of those, the ones minimised to the end.
    int Minimized() const;
    // Of those, the ones left out as another stereoisomer.
    int StereoChanged() const { return stereoChanged; }
    // Why the search was stopped, if it was.
    Stop StopReason() const { return stop; }

    // Why a search begun at `started` must stop now (Ctrl-C or another
    // signal, or the time limit), if it must.
    static Stop StopDue(std::chrono::steady_clock::time_point started, const ClientSettings& settings);

private:
    using Clock = std::chrono::steady_clock;
    // The whole molecule at the positions of the search's structure.
    Miravel::ConformerStructure& Complete(const Miravel::ConformerStructure& structure);
    // Notes a stop once its cause is there; true from then on.
    bool CheckStop();
    // Minimises in slices, polling the stop between them; false when
    // stopped before the minimum.
    bool Minimize(Miravel::ConformerStructure& structure, double& energy);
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
    MinimizationQueue* queue = nullptr;
    MinimizationQueue::Offer offerToEnsemble;
    double progressBefore = 0.0;
    double progressTotal = 0.0;
    int generated = 0;
    int minimized = 0;
    int stereoChanged = 0;
    Stop stop = Stop::None;
};

}  // namespace VelkorHost
