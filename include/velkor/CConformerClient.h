// A client to derive from: it receives the conformers and, unless a host
// overrides them, answers the optional callbacks by doing nothing. A host
// that only collects conformers writes AddConformer and CalculateEnergy.
#pragma once

#include <string>

#include <velkor/IConformerClient.h>
#include <velkor/VelkorExport.h>

namespace Miravel {

/// A client to derive from: it answers the optional callbacks by doing
/// nothing, so a host that only collects conformers writes AddConformer and
/// CalculateEnergy.
class VELKOR_API CConformerClient : public IConformerClient {
public:
    ~CConformerClient() override;

    /// No optimiser: leaves the structure as it is and returns its energy.
    double OptimizeStructure(ConformerStructure& structure) override;
    /// Never asks the search to stop.
    bool StopRequested() override;
    /// Ignore progress and messages.
    ///@{
    void UpdateProgress(int done, int total) override;
    void ReportMessage(const std::string& text) override;
    ///@}

protected:
    /// For derived clients only.
    ///@{
    CConformerClient() = default;
    CConformerClient(const CConformerClient&) = default;
    CConformerClient& operator=(const CConformerClient&) = default;
    ///@}
};

}  // namespace Miravel
