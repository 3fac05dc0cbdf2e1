/*
 * Turns the links of a fragment tree by independent random offsets, and refuses a window that is
 * not finite.
 */
#include "PerturbTorsions.h"

#include <cmath>

#include <velkor/CException.h>

namespace Velkor {

void PerturbTorsions(Miravel::ConformerFragmentTree& tree, const std::vector<Miravel::FragmentLink>& links,
                     CRandom& generator, double window) {
    for (std::size_t i = links.size(); i-- > 0;) {
        // With a window of 60, a draw of 0.75 gives +15.
        const double offset = (generator.Next() - 0.5) * window;
        tree.RotateBy(links[i], offset);
    }
}

void CheckTorsionAngleWindow(double window) {
    if (!std::isfinite(window)) {
        throw Properties::CException("The torsion angle window is not a finite number.", 0);
    }
}

}  // namespace Velkor
