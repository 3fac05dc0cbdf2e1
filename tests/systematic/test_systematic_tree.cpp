/*
 * These tests check how a systematic search turns a reference structure into a fragment tree and
 * then into an ordered list of levels, with one torsion link per level. Most of them drive the
 * preparation steps directly, in the order structure, tree, validation, ordering, and then read
 * the probe's tree, its atom-to-fragment map and its levels. Chains, an extra molecule and rings
 * with and without a closure show where the cuts fall and which fragment becomes the anchor. One
 * test goes through the full search to check that a failed preparation leaves nothing behind for
 * the next one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include <velkor/CException.h>

#include "RecordingClient.h"
#include "SystematicFixtures.h"

using Miravel::ConformerFragment;
using Miravel::ConformerStructure;
using Miravel::CPoint3d;
using Velkor::CSearchSystematic;
using VelkorTest::SystematicProbe;

namespace {

using Ids = std::vector<int>;

// GoogleTest builds a new fixture for each test, so search state carries over only between calls
// inside one test body.
class SystematicTree : public ::testing::Test {
protected:
    // May be called again on the same search, in which case the later structure and anchor have to
    // replace the earlier result. The default of -1 names no anchor atom.
    void Prepare(const ConformerStructure& s, int anchorAtom = -1) {
        search.GetProperties()->SetInteger(CSearchSystematic::PropAnchorAtom, anchorAtom);
        search.SetReferenceStructure(s);
        search.BuildFragmentTree();
        search.ValidateStructure();
        search.OrderFragments();
    }
    // The map is keyed by the address of the atom's record in the search's own access object,
    // hence the lookup by id first. An atom without an entry gives nullptr.
    const ConformerFragment* FragmentOf(int atomId) {
        const auto found = search.atomFragments.find(search.Access().GetAtom(atomId));
        return found != search.atomFragments.end() ? found->second : nullptr;
    }
    // Gives the heavy atoms of the fragment the level's link leads to. The index is not checked
    // here, so it must be below levels.size().
    Ids LevelAtoms(std::size_t level) { return search.HeavyAtoms(search.levels[level].link.fragment); }
    Ids LevelTorsions() {
        Ids ids;
        for (std::size_t k = 0; k < search.levels.size(); ++k) ids.push_back(search.LevelTorsion(k));
        return ids;
    }

    SystematicProbe search;
};

TEST_F(SystematicTree, OpenChainCutsAtEveryTorsion) {
    Prepare(VelkorTest::Alkane(6));
    const auto& fragments = search.fragmentTree.Fragments();
    // Six carbons have three inner bonds, 2-3, 3-4 and 4-5, and cutting them leaves four pieces.
    // This is an ASSERT because the next lines index up to 3.
    ASSERT_EQ(fragments.size(), 4u);
    EXPECT_EQ(search.HeavyAtoms(&fragments[0]), (Ids{1, 2}));  // the first atom's fragment is the root
    EXPECT_EQ(search.HeavyAtoms(&fragments[1]), (Ids{3}));
    EXPECT_EQ(search.HeavyAtoms(&fragments[2]), (Ids{4}));
    EXPECT_EQ(search.HeavyAtoms(&fragments[3]), (Ids{5, 6}));
    // The loop must bind by reference, since a copied record would have another address and not be
    // found in the map.
    for (const Miravel::AtomRef& atom : search.Access().Atoms()) EXPECT_EQ(search.atomFragments.count(&atom), 1u);
    ASSERT_EQ(search.levels.size(), 3u);
    for (const Velkor::SearchLevel& level : search.levels) {
        EXPECT_EQ(level.ringClosure, -1);
        EXPECT_EQ(level.valueIndex, 0);
        EXPECT_EQ(level.valueCount, 0);
    }
    // No anchor atom: the tree's own anchor, and a link always comes before
    // the links beyond its fragment.
    EXPECT_EQ(search.fragmentTree.GetAnchor(), &fragments[1]);
    // Seen from the anchor {3}, {1, 2} and {4} are direct neighbours, while {5, 6} hangs on {4}
    // and so has to follow it.
    EXPECT_EQ(LevelAtoms(0), (Ids{1, 2}));
    EXPECT_EQ(LevelAtoms(1), (Ids{4}));
    EXPECT_EQ(LevelAtoms(2), (Ids{5, 6}));
}

TEST_F(SystematicTree, AnchorAtomFixesItsFragment) {
    const ConformerStructure chain = VelkorTest::Alkane(6);
    Prepare(chain, 6);
    EXPECT_EQ(search.fragmentTree.GetAnchor(), FragmentOf(6));
    EXPECT_EQ(LevelAtoms(0), (Ids{4}));
    EXPECT_EQ(LevelAtoms(1), (Ids{3}));
    EXPECT_EQ(LevelAtoms(2), (Ids{1, 2}));
    const Ids fromTheEnd = LevelTorsions();
    Prepare(chain, 1);
    EXPECT_EQ(LevelAtoms(0), (Ids{3}));
    const Ids fromTheStart = LevelTorsions();
    // Both ends cross the same three bonds, so the torsions match in reverse order.
    EXPECT_EQ(fromTheStart, (Ids{fromTheEnd[2], fromTheEnd[1], fromTheEnd[0]}));
}

TEST_F(SystematicTree, AnchorAtomThatHasNoFragmentKeepsTheTreesAnchor) {
    // A second molecule: its atoms get no fragment and its torsion no link.
    ConformerStructure s = VelkorTest::Alkane(6);
    const int first = s.GetNextId();
    for (int k = 0; k < 4; ++k) s.AddAtom(first + k, 6, CPoint3d(20.0 + k * 1.5, 0.0, 0.0));
    for (int k = 0; k < 3; ++k) s.AddBond(first + k, first + k + 1);
    s.AddTorsion(first, first + 1, first + 2, first + 3);
    // Three ways to have no usable anchor: none set, an id no atom has, and an atom that exists
    // but lies outside the tree.
    for (int anchor : {-1, 9999, first + 1}) {
        Prepare(s, anchor);
        EXPECT_EQ(FragmentOf(first + 1), nullptr);
        EXPECT_EQ(search.fragmentTree.Fragments().size(), 4u);
        EXPECT_EQ(search.levels.size(), 3u);
        EXPECT_EQ(search.fragmentTree.GetAnchor(), FragmentOf(3)) << anchor;
    }
}

TEST_F(SystematicTree, RingClosureOpensTheRing) {
    VelkorTest::ClosableCyclohexane ring;
    search.SetReferenceStructure(ring.s);
    // The steps of Prepare are written out here because the closure is added after the structure
    // is set and before the tree is built.
    search.AddRingClosure(ring.closureBond, ring.implicit1, ring.implicit2, 0.1, 10.0);
    search.GetProperties()->SetInteger(CSearchSystematic::PropAnchorAtom, 1);
    search.BuildFragmentTree();
    search.ValidateStructure();
    search.OrderFragments();
    // The implicit torsions keep C1 with C2 and C6 with C5; the closure
    // bond C1-C6 is never crossed.
    EXPECT_EQ(search.HeavyAtoms(FragmentOf(1)), (Ids{1, 2}));
    EXPECT_EQ(search.HeavyAtoms(FragmentOf(6)), (Ids{5, 6}));
    EXPECT_EQ(LevelTorsions(), (Ids{ring.links[0], ring.links[1], ring.links[2]}));
}

TEST_F(SystematicTree, RingWithoutClosureIsCutWhereTheWalkReturns) {
    // Ring A (1..6) with a closure, a chain bond 4-7 with a torsion, and a
    // four-membered ring B (7..10) with torsions on two of its bonds.
    VelkorTest::ClosableCyclohexane ring;
    ConformerStructure& s = ring.s;
    const CPoint3d c4 = s.GetAtom(4)->Coord();
    // The comments' atoms 7 to 10 are b to b+3 in the code, whatever id the structure hands out
    // next.
    const int b = s.GetNextId();  // ring B: b, b+1, b+2, b+3
    const CPoint3d corners[4] = {{1.5, 0.0, 0.0}, {3.0, 0.0, 0.0}, {3.0, 1.5, 0.0}, {1.5, 1.5, 0.0}};
    for (int k = 0; k < 4; ++k) s.AddAtom(b + k, 6, c4 + corners[k]);
    s.AddBond(4, b);
    // The modulo closes the ring: k = 3 bonds b+3 back to b.
    for (int k = 0; k < 4; ++k) s.AddBond(b + k, b + (k + 1) % 4);
    const int chainTorsion = s.AddTorsion(3, 4, b, b + 1);
    // The two ring torsions turn about b+1 to b+2 and b+2 to b+3, so both bonds at atom b carry
    // none.
    const int ringB1 = s.AddTorsion(b, b + 1, b + 2, b + 3);
    const int ringB2 = s.AddTorsion(b + 1, b + 2, b + 3, b);
    search.SetReferenceStructure(s);
    search.AddRingClosure(ring.closureBond, ring.implicit1, ring.implicit2, 0.1, 10.0);
    search.BuildFragmentTree();
    EXPECT_NO_THROW(search.ValidateStructure());  // one closure is enough for both rings
    search.OrderFragments();
    // Ring B is cut at a bond without torsion (where the walk first comes
    // back to atom 7), so both its torsions become ordinary links.
    Ids torsions = LevelTorsions();
    // No anchor is set in this test, so it compares which torsions become links and leaves their
    // order open.
    std::sort(torsions.begin(), torsions.end());
    Ids expected{ring.links[0], ring.links[1], ring.links[2], chainTorsion, ringB1, ringB2};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(torsions, expected);
    // Six links join seven fragments, as a tree has one fragment more than it has links.
    EXPECT_EQ(search.fragmentTree.Fragments().size(), 7u);
}

TEST_F(SystematicTree, PreparationAfterAFailedOneStartsFromAnEmptyTree) {
    VelkorTest::ClosableCyclohexane ring;
    VelkorTest::RecordingClient client;
    search.SetClient(&client);
    search.SetReferenceStructure(ring.s);
    EXPECT_THROW(search.Search(), Properties::CException);  // no ring closure yet
    // The failed run leaves fragments in the tree, so the exact counts below show that the second
    // run drops them instead of adding to them.
    EXPECT_FALSE(search.fragmentTree.Fragments().empty());
    search.AddRingClosure(ring.closureBond, ring.implicit1, ring.implicit2, 0.1, 10.0);
    search.Search();
    EXPECT_EQ(search.fragmentTree.Fragments().size(), 4u);
    EXPECT_EQ(search.levels.size(), 3u);
    // Counts all atoms of cyclohexane, six carbons and twelve hydrogens.
    EXPECT_EQ(search.atomFragments.size(), 18u);
}

TEST_F(SystematicTree, DeletingGridsThatAreNotThereOnlyClearsTheFields) {
    search.SetReferenceStructure(VelkorTest::Alkane(5));
    search.DeleteCustomTorsions(search.Access());
    // The repeat checks that deleting also works on fields that an earlier call has already
    // cleared.
    search.DeleteCustomTorsions(search.Access());
    for (const Miravel::TorsionRef& t : search.Access().Torsions()) EXPECT_EQ(t.customTorsion, nullptr);
}

}  // namespace
