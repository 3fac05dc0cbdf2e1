// The limit on the estimate of sterically allowed conformers, and the texts
// that report the estimate.
#pragma once

#include <string>

#include <velkor/CSearchSystematic.h>

namespace Velkor {

constexpr double maximumConformerEstimate = CSearchSystematic::MaximumConformerEstimate;

// True for an estimate of the maximum or more; not-a-number is not.
bool ExceedsConformerLimit(double estimate);
// "<estimate> conformers are sterically allowed."
std::string AllowedConformersText(double estimate);
// The error for an estimate over the limit.
std::string ConformerLimitText(double estimate);

}  // namespace Velkor
