/*
 * Walks the structure's bonds to collect atom ids, and replays a fragment tree's ordered links to
 * check their order. The link check keeps a depth per fragment, starting from the anchor, and
 * looks each link up from both ends, so a disagreement between the two records fails as surely as
 * a bad order.
 */
#include "TreeChecks.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace VelkorTest {

std::set<int> SideOf(const Miravel::ConformerStructure& s, int from, int over) {
    std::set<int> seen{from};
    std::vector<int> stack{from};
    while (!stack.empty()) {
        const int a = stack.back();
        stack.pop_back();
        for (const auto& b : s.Bonds()) {
            int other = 0;
            if (b.Atom1() == a) other = b.Atom2();
            if (b.Atom2() == a) other = b.Atom1();
            // Zero means the bond does not touch this atom, so ids must be nonzero. The cut
            // applies just when leaving `from`: chain 1-2-3-4 with from 2, over 3 gives {1, 2},
            // but in a ring `over` is still reached the other way round.
            if (other == 0 || (a == from && other == over)) continue;
            if (seen.insert(other).second) stack.push_back(other);
        }
    }
    return seen;
}

std::set<int> AtomIds(const Miravel::ConformerFragment* fragment) {
    std::set<int> ids;
    for (const Miravel::AtomRef* a : fragment->Atoms()) ids.insert(a->atom->Id());
    return ids;
}

void ExpectParentFirstOrder(Miravel::ConformerFragmentTree& tree, bool oneTree) {
    const Miravel::ConformerFragment* anchor = tree.GetAnchor();
    const std::vector<Miravel::FragmentLink> links = tree.GetOrderedLinks();
    std::map<const Miravel::ConformerFragment*, int> depth;
    if (anchor != nullptr) depth[anchor] = 0;
    std::set<const Miravel::TorsionRef*> torsions;
    int lastDepth = 0;
    for (const Miravel::FragmentLink& link : links) {
        EXPECT_TRUE(torsions.insert(link.torsion).second) << "a link twice";
        ASSERT_NE(link.fragment, nullptr);
        EXPECT_NE(link.fragment, anchor);
        EXPECT_EQ(depth.count(link.fragment), 0u) << "a fragment reached twice";
        // The far side's own record names the fragment that stores this one.
        const Miravel::FragmentLink* back = link.fragment->GetLink(link.torsion);
        ASSERT_NE(back, nullptr);
        const Miravel::ConformerFragment* parent = back->fragment;
        const Miravel::FragmentLink* own = const_cast<Miravel::ConformerFragment*>(parent)->GetLink(link.torsion);
        ASSERT_NE(own, nullptr);
        EXPECT_EQ(own->atom, link.atom);
        EXPECT_EQ(own->fragment, link.fragment);
        if (depth.count(parent) == 0) {
            // The root of a further tree of fragments.
            EXPECT_FALSE(oneTree) << "a link before the link that reaches its fragment";
            depth[parent] = 0;
        }
        depth[link.fragment] = depth[parent] + 1;
        // Further trees restart at depth 0, so depths may fall between them; they must not fall
        // within one tree.
        if (oneTree) {
            EXPECT_GE(depth[link.fragment], lastDepth);
        }
        lastDepth = depth[link.fragment];
    }
}

}  // namespace VelkorTest
