// How the stochastic searches take a reference structure and keep their
// fragment tree on their own working copy.
#pragma once

#include <velkor/ConformerFragmentTree.h>
#include <velkor/ConformerStructure.h>

namespace Velkor {

// Makes `s` the search's structure. When the tree is built and `tested` (one
// of the search's two copies) holds a conformer of `s` with the same
// torsions, only the atom positions of `s` are copied into `reference` and
// `working`. Otherwise both become full copies of `s` and the tree is
// rebuilt over `working`.
void TakeReferenceStructure(const Miravel::ConformerStructure& s, const Miravel::ConformerStructure& tested,
                            Miravel::ConformerStructure& reference, Miravel::ConformerStructure& working,
                            Miravel::ConformerFragmentTree& tree);

// A copied tree still views the source's working structure: moves it onto
// the copy's own. A tree that was never built is left alone.
void RebindCopiedTree(Miravel::ConformerFragmentTree& tree, Miravel::ConformerStructure& working);

}  // namespace Velkor
