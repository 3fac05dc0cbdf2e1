/*
 * Turns the links of a fragment tree by random offsets.
 */
#include "PerturbTorsions.h"

namespace Velkor {

void PerturbTorsions(Miravel::ConformerFragmentTree& tree, const std::vector<Miravel::FragmentLink>& links,
                     CRandom& generator, double window) {
    // The test reads i before decrementing, so link 0 is reached.
    for (std::size_t i = links.size(); i-- > 0;) {
        const double offset = (generator.Next() - 0.5) * window;
        tree.RotateBy(links[i], offset);
    }
}

}  // namespace Velkor
