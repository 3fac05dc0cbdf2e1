// What the stochastic searches share: the ring count and the validation of
// the structure they are about to move.
#pragma once

#include <velkor/ConformerAccess.h>

namespace Velkor {

// Number of torsions whose central bond is not in a ring (the analysis must
// have been analysed for inRing to be set).
int CountNonRingTorsions(const Miravel::ConformerAccess& access);

// The validation of a stochastic search, on the analysis of its fragment
// tree; throws Properties::CException with the first failed check's message.
void ValidateStochasticStructure(Miravel::ConformerAccess& access);

}  // namespace Velkor
