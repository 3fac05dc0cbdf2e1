// Rotating links of an ordered tree allocates nothing: every allocation of
// this test program is counted.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "CountingAllocator.h"
#include "Molecules.h"
#include <velkor/ConformerFragmentTree.h>

namespace {

TEST(FragmentTreeRotate, AllocatesNothingOnceOrdered) {
    Miravel::ConformerStructure chain = VelkorTest::Alkane(16);
    Miravel::ConformerFragmentTree tree;
    tree.Build(chain);
    const std::vector<Miravel::FragmentLink> links = tree.GetOrderedLinks();
    const long long before = VelkorTest::Allocations();
    for (int round = 0; round < 3; ++round) {
        for (const Miravel::FragmentLink& link : links) {
            tree.RotateTo(link, 60.0 * round);
            tree.RotateBy(link, 10.0);
        }
    }
    EXPECT_EQ(VelkorTest::Allocations(), before);
    // A change makes the next rotation order the tree again.
    tree.SetAnchor(nullptr);
    tree.RotateTo(links[0], 0.0);
    EXPECT_GT(VelkorTest::Allocations(), before);
}

}  // namespace
