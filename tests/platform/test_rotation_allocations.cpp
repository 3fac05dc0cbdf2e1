// Rotating links of an ordered tree allocates nothing: every allocation of
// this test program is counted.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "ConformerFragmentTree.h"
#include "Molecules.h"

namespace {
std::atomic<long> allocations{0};
}  // namespace

// The replacements pair malloc with free; GCC cannot see that through the
// inlined operators and warns.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t size) {
    ++allocations;
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

TEST(FragmentTreeRotate, AllocatesNothingOnceOrdered) {
    Miravel::ConformerStructure chain = VelkorTest::Alkane(16);
    Miravel::ConformerFragmentTree tree;
    tree.Build(chain);
    const std::vector<Miravel::FragmentLink> links = tree.GetOrderedLinks();
    const long before = allocations.load();
    for (int round = 0; round < 3; ++round) {
        for (const Miravel::FragmentLink& link : links) {
            tree.RotateTo(link, 60.0 * round);
            tree.RotateBy(link, 10.0);
        }
    }
    EXPECT_EQ(allocations.load(), before);
    // A change makes the next rotation order the tree again.
    tree.SetAnchor(nullptr);
    tree.RotateTo(links[0], 0.0);
    EXPECT_GT(allocations.load(), before);
}

}  // namespace
