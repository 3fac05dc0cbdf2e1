// A host double for the searches: logs every client call with its arguments
// and answers stop polls, energies, optimisations and optimised conformers
// as a test tells it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <velkor/CPoint3d.h>
#include <velkor/ConformerStructure.h>
#include <velkor/IConformerClient.h>

namespace VelkorTest {

// One letter per kind, as used by RecordingClient::Trace.
enum class ClientCall : char {
    CalculateEnergy = 'E',
    OptimizeStructure = 'O',
    AddConformer = 'A',
    StopRequested = 'S',
    UpdateProgress = 'P',
    ReportMessage = 'M',
};

struct RecordedCall {
    ClientCall kind = ClientCall::ReportMessage;
    // CalculateEnergy, OptimizeStructure, AddConformer: the structure passed
    // and, when recording positions, its atom positions on entry.
    const Miravel::ConformerStructure* structure = nullptr;
    std::vector<Miravel::CPoint3d> positions;
    // AddConformer: whether *optimized was null on entry, the energy passed
    // (hasEnergy false for a null pointer) and the flags.
    bool optimizedWasNull = false;
    bool hasEnergy = false;
    double energy = 0.0;
    int flags = 0;
    // UpdateProgress.
    int done = 0;
    int total = 0;
    // ReportMessage.
    std::string text;
    // What the double answered: the energy (CalculateEnergy,
    // OptimizeStructure), the stop flag (StopRequested) or the optimised
    // structure handed back (AddConformer).
    double answeredEnergy = 0.0;
    bool answeredStop = false;
    const Miravel::ConformerStructure* answeredOptimized = nullptr;
};

class RecordingClient : public Miravel::IConformerClient {
public:
    // Answers; each receives the structure (where there is one) and the
    // 1-based number of the call among the calls of its kind. Unset: energy
    // 0.0, optimisation leaves the atoms and answers 0.0, no optimised
    // conformer, never stop.
    std::function<double(const Miravel::ConformerStructure&, int)> energyAnswer;
    std::function<double(Miravel::ConformerStructure&, int)> optimizeAnswer;
    std::function<const Miravel::ConformerStructure*(const Miravel::ConformerStructure&, int)> optimizedAnswer;
    std::function<bool(int)> stopAnswer;
    // Record atom positions with every structure call (off for big runs).
    bool recordPositions = true;

    // Answer true from the n-th StopRequested call on.
    void StopFromPoll(int n);

    const std::vector<RecordedCall>& Calls() const { return calls; }
    // The calls of one kind, in order.
    std::vector<RecordedCall> CallsOf(ClientCall kind) const;
    int Count(ClientCall kind) const;
    // One letter per call in order, e.g. "OEEAP".
    std::string Trace() const;
    // Positions passed with every AddConformer, in order.
    std::vector<std::vector<Miravel::CPoint3d>> ConformerPositions() const;
    void Clear();

    double CalculateEnergy(const Miravel::ConformerStructure& structure) override;
    double OptimizeStructure(Miravel::ConformerStructure& structure) override;
    void AddConformer(const Miravel::ConformerStructure& structure, const Miravel::ConformerStructure** optimized,
                      const double* energy, int flags) override;
    bool StopRequested() override;
    void UpdateProgress(int done, int total) override;
    void ReportMessage(const std::string& text) override;

private:
    RecordedCall& Record(ClientCall kind, const Miravel::ConformerStructure* structure);

    std::vector<RecordedCall> calls;
    int counts[6] = {0, 0, 0, 0, 0, 0};
};

// Atom positions of a structure, in atom order.
std::vector<Miravel::CPoint3d> PositionsOf(const Miravel::ConformerStructure& structure);

}  // namespace VelkorTest
