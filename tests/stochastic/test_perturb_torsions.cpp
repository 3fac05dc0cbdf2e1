/*
 * Checks that PerturbTorsions turns each link of a fragment tree by a random offset within the
 * window, taking one number per link. A second generator with the same seed replays the draws, so
 * the tests can work out the offsets themselves. Comparing the next number of both generators
 * afterwards shows whether exactly as many draws were made as expected.
 */
#include <gtest/gtest.h>

#include <vector>

#include "PerturbTorsions.h"
#include "RecordingClient.h"
#include "StochasticFixtures.h"
#include <velkor/CRandom.h>
#include <velkor/ConformerFragmentTree.h>

using Miravel::ConformerFragmentTree;
using Miravel::FragmentLink;
using Velkor::CRandom;
using Velkor::PerturbTorsions;
using namespace VelkorTest;

namespace {

// A structure with its tree; the tree views this object's structure, so it
// stays where it was made.
struct Tree {
    // Declared ahead of the tree that views it, so it is constructed first and destroyed last.
    ConformerStructure structure;
    ConformerFragmentTree tree;
    std::vector<FragmentLink> links;

    explicit Tree(const ConformerStructure& s) : structure(s) {
        tree.Build(structure);
        links = tree.GetOrderedLinks();
    }
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;

    double Angle(const FragmentLink& link) const {
        return Dihedral(PositionsOf(structure), structure, *link.torsion->torsion);
    }
};

CRandom Seeded(int seed) {
    CRandom r;
    r.SetSeed(seed);
    return r;
}

}  // namespace

TEST(PerturbTorsions, TurnsEachLinkByItsOwnDrawLastLinkFirst) {
    for (double window : {100.0, 360.0, 17.5}) {
        Tree t(Alkane(7));
        ASSERT_EQ(t.links.size(), 4u);
        CRandom generator = Seeded(7);
        CRandom expected = Seeded(7);
        for (int call = 0; call < 5; ++call) {
            std::vector<double> before;
            for (const FragmentLink& link : t.links) before.push_back(t.Angle(link));
            PerturbTorsions(t.tree, t.links, generator, window);
            // The replay has to run downwards, because the first number drawn belongs to the last
            // link; counting up would pair offsets with the wrong links.
            for (std::size_t i = t.links.size(); i-- > 0;) {
                // Maps a number in [0, 1) to [-window / 2, window / 2): with a window of 100, a
                // draw of 0.75 turns the link by +25 degrees.
                const double offset = (expected.Next() - 0.5) * window;
                EXPECT_GE(offset, -window / 2);
                EXPECT_LT(offset, window / 2);
                // Turning one link leaves every other link's torsion as it is.
                EXPECT_NEAR(AngleChange(before[i] + offset, t.Angle(t.links[i])), 0.0, 1e-7)
                    << "window " << window << " call " << call << " link " << i;
            }
        }
        EXPECT_EQ(generator.Next(), expected.Next()) << "one draw per link";
    }
}

TEST(PerturbTorsions, ZeroWindowMovesNothingButStillDraws) {
    Tree t(Alkane(7));
    const std::vector<CPoint3d> before = PositionsOf(t.structure);
    CRandom generator = Seeded(3);
    CRandom expected = Seeded(3);
    PerturbTorsions(t.tree, t.links, generator, 0.0);
    EXPECT_LT(MaxDistance(PositionsOf(t.structure), before), 1e-12);
    // Skipping the draws for a zero window would leave the generator behind this replay and fail
    // the last check.
    for (std::size_t i = 0; i < t.links.size(); ++i) expected.Next();
    EXPECT_EQ(generator.Next(), expected.Next());
}

TEST(PerturbTorsions, NoLinksNoDraws) {
    Tree t(WithoutTorsions(Alkane(5)));  // one fragment
    ASSERT_TRUE(t.links.empty());
    const std::vector<CPoint3d> before = PositionsOf(t.structure);
    CRandom generator = Seeded(11);
    CRandom expected = Seeded(11);
    PerturbTorsions(t.tree, t.links, generator, 90.0);
    // Compared exactly, without a tolerance: with no link to turn, no coordinate may be
    // recomputed.
    EXPECT_EQ(PositionsOf(t.structure), before);
    EXPECT_EQ(generator.Next(), expected.Next());
}
