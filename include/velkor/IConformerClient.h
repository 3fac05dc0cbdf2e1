// The host's callback object: energies, optimisation, conformers, progress,
// stop requests and messages. Every call is synchronous.
#pragma once

#include <string>

#include <velkor/ConformerStructure.h>
#include <velkor/VelkorExport.h>

namespace Miravel {

/// The host's callback object: energies, optimisation, conformers, progress,
/// stop requests and messages. Every call is synchronous, on the thread that
/// runs the search.
class VELKOR_API IConformerClient {
public:
    virtual ~IConformerClient();

    /// Energy of the structure, kcal/mol.
    virtual double CalculateEnergy(const ConformerStructure& structure) = 0;
    /// Optimises the structure in place (it may move atoms); returns the energy.
    virtual double OptimizeStructure(ConformerStructure& structure) = 0;
    /// One conformer. `optimized` addresses a null pointer that the host may
    /// set to an optimised copy it keeps; the search reads it right after the
    /// call and never frees it. `energy` addresses the search's energy of the
    /// structure, or is null. `flags` is 0.
    virtual void AddConformer(const ConformerStructure& structure, const ConformerStructure** optimized,
                              const double* energy, int flags) = 0;
    /// Polled by the searches; true ends the run after the current conformer.
    virtual bool StopRequested() = 0;
    /// `done` of `total` steps of the run are finished.
    virtual void UpdateProgress(int done, int total) = 0;
    /// A notice that does not stop the work, such as the conformer estimate.
    virtual void ReportMessage(const std::string& text) = 0;

protected:
    /// For implementations only.
    ///@{
    IConformerClient() = default;
    IConformerClient(const IConformerClient&) = default;
    IConformerClient& operator=(const IConformerClient&) = default;
    ///@}
};

}  // namespace Miravel
