// The random torsion step of the stochastic searches.
#pragma once

#include <vector>

#include <velkor/CRandom.h>
#include <velkor/ConformerFragmentTree.h>
#include <velkor/FragmentLink.h>

namespace Velkor {

// Turns every link of `tree` by its own offset (u - 0.5) * window, u a fresh
// draw of `generator` per link, last link first. `links` is the tree's
// GetOrderedLinks(), fetched once per run. Exactly links.size() numbers are
// drawn; offsets lie in [-window/2, +window/2); nothing is normalised and no
// torsion limits are read. Allocates nothing.
void PerturbTorsions(Miravel::ConformerFragmentTree& tree, const std::vector<Miravel::FragmentLink>& links,
                     CRandom& generator, double window);

// A window that is not a finite number would move every atom to NaN: throws
// Properties::CException "The torsion angle window is not a finite number."
// Any finite window, zero or negative, is taken as it is.
void CheckTorsionAngleWindow(double window);

}  // namespace Velkor
