/*
 * Checks the random number generator through its seeds and the draws that follow them. The helper
 * seeds a fresh generator on each call, so two lists can differ only through their seeds. Known
 * values pin the sequence itself, and the other tests cover equivalent seeds, the range of the
 * draws, the clock seed and copies.
 */
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include <velkor/CRandom.h>

using Velkor::CRandom;

namespace {

std::vector<double> Draws(int seed, int n) {
    CRandom r;
    r.SetSeed(seed);
    std::vector<double> out;
    for (int i = 0; i < n; ++i) out.push_back(r.Next());
    return out;
}

}  // namespace

TEST(Random, KnownSequences) {
    const struct {
        int seed;
        std::vector<double> first;
    } cases[] = {
        {1, {0.792639886, 0.034021543, 0.329039552, 0.999007223, 0.40073819}},
        {0, {0.406249940, 0.805050616, 0.428396288}},
    };
    for (const auto& c : cases) {
        const std::vector<double> got = Draws(c.seed, static_cast<int>(c.first.size()));
        for (std::size_t i = 0; i < got.size(); ++i) {
            // Each draw is an integer times 1e-9: compare the integers exactly.
            EXPECT_EQ(static_cast<long long>(got[i] * 1e9 + 0.5), static_cast<long long>(c.first[i] * 1e9 + 0.5))
                << "seed " << c.seed << " draw " << i;
        }
    }
}

TEST(Random, OnlyTheRemainderOfTheMagnitudeCounts) {
    // Each pair agrees in its magnitude modulo 1000000000: 2000000007 leaves 7, and 1000000000
    // leaves 0.
    const std::pair<int, int> same[] = {{12345, -12345}, {0, 1000000000}, {7, 2000000007}};
    for (const auto& p : same) EXPECT_EQ(Draws(p.first, 200), Draws(p.second, 200)) << p.first;
    EXPECT_NE(Draws(1, 5), Draws(2, 5));
}

TEST(Random, ExtremeSeedsStayInRange) {
    // A remainder above 161803398 makes the start value negative; the
    // magnitude of INT_MIN stays negative.
    for (int seed : {INT_MIN, INT_MAX, 999999999, 161803399, -161803399}) {
        CRandom r;
        // The caller gets its own seed back, not the reduced one.
        EXPECT_EQ(r.SetSeed(seed), seed);
        for (int i = 0; i < 2000; ++i) {
            const double v = r.Next();
            ASSERT_GE(v, 0.0) << seed;
            ASSERT_LT(v, 1.0) << seed;
        }
    }
    EXPECT_NE(Draws(INT_MIN, 20), Draws(INT_MAX, 20));
}

TEST(Random, ClockSeedIsReturnedAndReproducible) {
    CRandom r;
    const int used = r.SetSeed(-1);
    // A clock seed of -1 could not be replayed, because passing it to SetSeed asks for the clock
    // again.
    EXPECT_NE(used, -1);
    std::vector<double> first;
    for (int i = 0; i < 10; ++i) first.push_back(r.Next());
    EXPECT_EQ(Draws(used, 10), first);
}

TEST(Random, CopyContinuesTheSameSequence) {
    CRandom a;
    a.SetSeed(42);
    // The draws move the state away from its start, so a copy that took over only the seed would
    // fail below.
    for (int i = 0; i < 77; ++i) a.Next();
    CRandom b(a);
    CRandom c;
    c = a;
    for (int i = 0; i < 100; ++i) {
        // All three advance in step; if a copy shared its state with the original, each draw would
        // push the others ahead.
        const double v = a.Next();
        ASSERT_EQ(b.Next(), v);
        ASSERT_EQ(c.Next(), v);
    }
}
