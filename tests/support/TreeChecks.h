// Checks of the fragment-tree contracts that several test programs share.
#pragma once

#include <set>

#include <velkor/ConformerFragmentTree.h>
#include <velkor/ConformerStructure.h>

namespace VelkorTest {

// Ids of the atoms reached from atom `from` without crossing its bond to
// atom `over`: the side that rotating that bond with `over` fixed moves.
std::set<int> SideOf(const Miravel::ConformerStructure& s, int from, int over);

// Ids of the atoms of a fragment.
std::set<int> AtomIds(const Miravel::ConformerFragment* fragment);

// Asserts (with gtest) the order GetOrderedLinks promises: each link once,
// as stored in the fragment nearer the anchor, whose `fragment` is the far
// side; a link only after the link that reaches the fragment storing it;
// and, when `oneTree`, breadth first (depths never decrease).
void ExpectParentFirstOrder(Miravel::ConformerFragmentTree& tree, bool oneTree);

}  // namespace VelkorTest
