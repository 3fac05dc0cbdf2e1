/*
 * Supplies neutral defaults for a host's client: optimising just computes the energy, no stop is
 * requested, progress and messages are dropped.
 */
#include <velkor/CConformerClient.h>

namespace Miravel {

CConformerClient::~CConformerClient() = default;

double CConformerClient::OptimizeStructure(ConformerStructure& structure) { return CalculateEnergy(structure); }

bool CConformerClient::StopRequested() { return false; }

void CConformerClient::UpdateProgress(int, int) {}

void CConformerClient::ReportMessage(const std::string&) {}

}  // namespace Miravel
