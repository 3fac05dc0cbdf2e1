/*
 * Checks that a structure has something a stochastic search can turn, and throws on the first test
 * that fails. The ring count comes last because it reads inRing, which the analysis sets.
 */
#include "SearchFrame.h"

#include <velkor/CException.h>

namespace Velkor {

int CountNonRingTorsions(const Miravel::ConformerAccess& access) {
    int count = 0;
    for (const Miravel::TorsionRef& t : access.Torsions()) {
        // A torsion without a bond is not counted, so a structure with only such torsions also
        // ends in the ring message.
        if (t.bond != nullptr && !t.bond->inRing) ++count;
    }
    return count;
}

void ValidateStochasticStructure(Miravel::ConformerAccess& access) {
    if (access.Structure() == nullptr) {
        throw Properties::CException("No structure has been provided.", 0);
    }
    if (access.Atoms().empty()) {
        throw Properties::CException("Structure contains no atoms.", 0);
    }
    if (access.Torsions().empty()) {
        throw Properties::CException("Structure contains no variable torsions.", 0);
    }
    access.Analyze();
    if (CountNonRingTorsions(access) == 0) {
        throw Properties::CException(
            "Structure contains only torsions in rings.   This algorithm cannot generate "
            "conformations of rings.",
            0);
    }
}

}  // namespace Velkor
