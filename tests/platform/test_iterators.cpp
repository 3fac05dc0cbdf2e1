// Depth-first walks over atoms and over fragment links.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "AtomIterator.h"
#include "FragmentIterator.h"
#include "Molecules.h"
#include <velkor/ConformerFragmentTree.h>

using Miravel::AtomIterator;
using Miravel::AtomLink;
using Miravel::ConformerAccess;
using Miravel::ConformerFragment;
using Miravel::ConformerFragmentTree;
using Miravel::ConformerStructure;
using Miravel::FragmentIterator;
using Miravel::FragmentLink;

namespace {

// The ids an atom walk yields; `stopAt` ids get StopBranch, and with
// `stopAtSeen` so does every atom already yielded (or the start).
std::vector<int> Walk(AtomIterator& walk, const AtomLink& start, std::vector<int> stopAt = {},
                      bool stopAtSeen = false) {
    // A stopped atom still appears in the ids, because it is recorded before StopBranch is called.
    // Only the atoms beyond it are left out.
    std::vector<int> ids;
    // The start atom is entered as seen although the walk has not yielded it, so with `stopAtSeen`
    // a walk that comes round a ring to its start is stopped there.
    std::map<const Miravel::AtomRef*, bool> seen{{start.atom, true}};
    while (AtomLink* step = walk.GetNext()) {
        ids.push_back(step->atom->atom->Id());
        // The bond crossed joins the atom to the atom it was reached from.
        EXPECT_TRUE(step->bond->atom1 == step->atom || step->bond->atom2 == step->atom);
        bool stop = false;
        for (int id : stopAt) stop = stop || id == ids.back();
        // For an atom met for the first time, operator[] adds an entry holding false. The entry
        // turns true only on the next line, so an atom does not stop its own first visit.
        if (stopAtSeen && seen[step->atom]) stop = true;
        seen[step->atom] = true;
        if (stop) walk.StopBranch();
    }
    return ids;
}

// Keeps a structure and the view of it together for one test. The view is initialised with the
// address of the `structure` member, so that member has to be filled first, and Analyze runs after
// Initialize.
struct Analysed {
    explicit Analysed(ConformerStructure s) : structure(std::move(s)) {
        access.Initialize(&structure);
        access.Analyze();
    }
    // Makes the link a walk starts from. A `cameFrom` of 0 leaves the bond null, so the walk may
    // leave in every direction. Otherwise the link holds the bond between the two atoms, and the
    // walk does not go back over it.
    AtomLink Start(int id, int cameFrom = 0) {
        Miravel::AtomRef* a = access.GetAtom(id);
        return {a, cameFrom == 0 ? nullptr : access.FindBond(a, access.GetAtom(cameFrom))};
    }
    ConformerStructure structure;
    ConformerAccess access;
};

TEST(AtomIterator, WalksDepthFirstInBondOrder) {
    Analysed butane(VelkorTest::Butane());
    struct Case {
        const char* name;
        int start, cameFrom;
        std::vector<int> stopAt;
        std::vector<int> expected;
    };
    // The order follows from each atom's bond list. From C1 the walk takes C2, C3 and C4 with
    // hydrogens 12 to 14, then returns for 10 and 11 on C3, 8 and 9 on C2, and last 5 to 7 on C1.
    // Stopping at 3 therefore drops 4 and 10 to 14 but keeps 8 and 9.
    const Case cases[] = {
        {"whole molecule", 1, 0, {}, {2, 3, 4, 12, 13, 14, 10, 11, 8, 9, 5, 6, 7}},
        {"stop beyond C3", 1, 0, {3}, {2, 3, 8, 9, 5, 6, 7}},
        {"stop at the first step", 1, 0, {2}, {2, 5, 6, 7}},
        {"never back over the start bond", 3, 2, {}, {4, 12, 13, 14, 10, 11}},
        {"from a hydrogen", 14, 0, {}, {4, 3, 2, 1, 5, 6, 7, 8, 9, 10, 11, 12, 13}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AtomLink start = butane.Start(c.start, c.cameFrom);
        AtomIterator walk(start);
        EXPECT_EQ(Walk(walk, start, c.stopAt), c.expected);
        // A finished walk stays finished: asking once more gives null again and does not restart
        // it.
        EXPECT_EQ(walk.GetNext(), nullptr);
    }
}

// Six carbons in one ring; `i % 6 + 1` gives 2 to 6 and then 1, which closes it. The atoms simply
// lie on a line, as these walks are about bonds and not geometry. Atom 1 gets its bond to 2 before
// its bond to 6, which is why the walks set out towards 2.
ConformerStructure Ring6() {
    ConformerStructure s;
    for (int i = 1; i <= 6; ++i) s.AddAtom(i, 6, {static_cast<double>(i), 0.0, 0.0});
    for (int i = 1; i <= 6; ++i) s.AddBond(i, i % 6 + 1);
    return s;
}

TEST(AtomIterator, InARingEachAtomOnceUnlessTraversalCheckIsOff) {
    Analysed ring(Ring6());
    const AtomLink start = ring.Start(1);
    AtomIterator checked(start);
    EXPECT_EQ(Walk(checked, start), (std::vector<int>{2, 3, 4, 5, 6}));

    // Without the check the walk comes back to the start through the ring
    // and offers C6 again along the other bond; StopBranch ends both.
    AtomIterator unchecked(start);
    unchecked.SetCheckTraversed(false);
    // After 6 the walk crosses to atom 1, which was entered as seen and is stopped. It then takes
    // the second bond of atom 1 and yields 6 again, which is stopped as well.
    EXPECT_EQ(Walk(unchecked, start, {}, true), (std::vector<int>{2, 3, 4, 5, 6, 1, 6}));
}

TEST(FragmentIterator, WalksLinksDepthFirstAwayFromTheStart) {
    ConformerStructure chain = VelkorTest::Alkane(10);
    ConformerFragmentTree tree;
    tree.Build(chain);
    std::map<const ConformerFragment*, int> index;
    // The right side of the assignment is evaluated first, so the size is read before the new key
    // goes in and the first fragment gets 0. The keys are addresses of the tree's fragments, so
    // the map holds only while the tree is not rebuilt.
    for (const ConformerFragment& f : tree.Fragments()) index[&f] = static_cast<int>(index.size());
    // Fragments 0..7 along the chain; the anchor is one of the middle two.
    ConformerFragment* anchor = tree.GetAnchor();
    // The expected sequences below are written for a start at fragment 3, so any other anchor ends
    // the test here.
    ASSERT_EQ(index[anchor], 3);

    // Collects the fragment numbers a walk reaches. Passing -1 for `stopAt` stops nowhere, because
    // the numbers start at 0.
    const auto reached = [&](FragmentIterator& walk, int stopAt) {
        std::vector<int> out;
        while (FragmentLink* link = walk.GetNext()) {
            out.push_back(index[link->fragment]);
            if (out.back() == stopAt) walk.StopBranch();
        }
        return out;
    };
    // A link with only a fragment set means that no torsion was crossed to get there, so the walk
    // covers both sides of the anchor.
    FragmentIterator whole(FragmentLink{nullptr, nullptr, anchor});
    EXPECT_EQ(reached(whole, -1), (std::vector<int>{2, 1, 0, 4, 5, 6, 7}));
    FragmentIterator pruned(FragmentLink{nullptr, nullptr, anchor});
    // Stopping at 2 cuts off 1 and 0, while the other side of the anchor is still walked in full.
    EXPECT_EQ(reached(pruned, 2), (std::vector<int>{2, 4, 5, 6, 7}));

    // From a link: only what lies beyond it.
    const FragmentLink& fourToFive = tree.Fragments()[4].Links()[1];
    ASSERT_EQ(index[fourToFive.fragment], 5);
    FragmentIterator beyond(fourToFive);
    EXPECT_EQ(reached(beyond, -1), (std::vector<int>{6, 7}));
}

TEST(FragmentIterator, YieldsEachLinkAsStoredNearerTheStart) {
    ConformerStructure chain = VelkorTest::Alkane(10);
    ConformerFragmentTree tree;
    tree.Build(chain);
    std::map<const Miravel::TorsionRef*, FragmentLink> ordered;
    // The torsion serves as the key for a link; the fragment and atom stored with it tell which
    // end the link points to.
    for (const FragmentLink& l : tree.GetOrderedLinks()) ordered[l.torsion] = l;
    FragmentIterator walk(FragmentLink{nullptr, nullptr, tree.GetAnchor()});
    std::size_t count = 0;
    while (FragmentLink* link = walk.GetNext()) {
        ++count;
        // This must stop the test on an unknown torsion: the lookups below would otherwise insert
        // an empty link and enlarge the map whose size is compared at the end.
        ASSERT_EQ(ordered.count(link->torsion), 1u);
        EXPECT_EQ(link->fragment, ordered[link->torsion].fragment);
        EXPECT_EQ(link->atom, ordered[link->torsion].atom);
    }
    EXPECT_EQ(count, ordered.size());
}

}  // namespace
