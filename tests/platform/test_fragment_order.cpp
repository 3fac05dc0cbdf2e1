// Anchor choice, link order, several trees in one structure, and trees
// built by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "AtomIterator.h"
#include "Molecules.h"
#include "TreeChecks.h"
#include <velkor/AngleUtilities.h>
#include <velkor/CException.h>
#include <velkor/ConformerFragmentTree.h>

using Miravel::AtomLink;
using Miravel::ConformerFragment;
using Miravel::ConformerFragmentTree;
using Miravel::ConformerStructure;
using Miravel::CPoint3d;
using Miravel::FragmentLink;
using Properties::CException;
using VelkorTest::AtomIds;
using VelkorTest::SideOf;

namespace {

// A tree of carbons given by the parent of each atom (parents[i] is the
// parent of atom i + 2), spread out in space, with a torsion about every
// bond whose ends both have another neighbour.
ConformerStructure BranchedGraph(const std::vector<int>& parents) {
    ConformerStructure s;
    // Atom 1 is the root and has no entry, so there is one atom more than there are parents.
    const int n = static_cast<int>(parents.size()) + 1;
    // The x coordinate grows with the id, so no two atoms coincide, and the varying y and z keep
    // the chain from being a straight line, about which a torsion would be undefined.
    for (int i = 1; i <= n; ++i) s.AddAtom(i, 6, {1.5 * i, 0.7 * (i % 3), 0.9 * (i % 2)});
    // Neighbours are kept in both directions, because either end of a bond may need a further atom
    // for its torsion.
    std::map<int, std::vector<int>> neighbours;
    for (int i = 2; i <= n; ++i) {
        s.AddBond(parents[static_cast<std::size_t>(i - 2)], i);
        neighbours[parents[static_cast<std::size_t>(i - 2)]].push_back(i);
        neighbours[i].push_back(parents[static_cast<std::size_t>(i - 2)]);
    }
    // The loop runs over a copy of the bonds, so adding torsions to the structure inside it cannot
    // disturb the iteration.
    for (const auto& b : std::vector<Miravel::ConformerBond>(s.Bonds())) {
        // Returns the first neighbour of the atom that is not the other end of the bond, or 0 if
        // there is none. Ids start at 1, so 0 is free as a marker.
        const auto other = [&](int atom, int not_) {
            for (int x : neighbours[atom])
                if (x != not_) return x;
            return 0;
        };
        const int a1 = other(b.Atom1(), b.Atom2()), a4 = other(b.Atom2(), b.Atom1());
        // A bond to an end atom lacks an outer atom on one side. It gets no torsion, and so the
        // tree is not cut there.
        if (a1 != 0 && a4 != 0) s.AddTorsion(a1, b.Atom1(), b.Atom2(), a4);
    }
    return s;
}

// The largest number of atoms that one rotation moves with this anchor.
std::size_t LargestMove(ConformerFragmentTree& tree, const ConformerStructure& s) {
    // Stays 0 for a tree without links, where nothing can be moved.
    std::size_t largest = 0;
    for (const FragmentLink& link : tree.GetOrderedLinks()) {
        const Miravel::TorsionRef& t = *link.torsion;
        // A link's atom belongs to the fragment nearer the anchor, so it is the central atom that
        // stays in place. The torsion may be listed in either direction, so the moving centre is
        // whichever of atoms 2 and 3 is not the fixed one.
        const int fixed = link.atom->atom->Id();
        const int moving = fixed == t.atom2->atom->Id() ? t.atom3->atom->Id() : t.atom2->atom->Id();
        // The count includes the moving central atom, although it lies on the axis.
        largest = std::max(largest, SideOf(s, moving, fixed).size());
    }
    return largest;
}

// The default anchor is compared with a search over all fragments. In the star, atom 1 has the
// arms 2-3-4-5, 6-7 and 8. Anchoring at atom 1 moves at most the 4 atoms of the long arm, and
// anchoring at atom 2 moves at most 1, 6, 7 and 8, also 4. Such a tie goes to the fragment that
// comes first in Fragments().
TEST(FragmentTreeAnchor, DefaultIsTheFirstFragmentThatMovesFewestAtoms) {
    struct Case {
        const char* name;
        ConformerStructure structure;
    };
    Case cases[] = {
        {"hexadecane", VelkorTest::Alkane(16)},
        {"butane", VelkorTest::Butane()},
        {"star with arms of 4, 2 and 1", BranchedGraph({1, 2, 3, 4, 1, 6, 1})},
        {"long arm off a short chain", BranchedGraph({1, 2, 3, 2, 5, 6, 7, 8, 9})},
        {"toluene", VelkorTest::Toluene()},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConformerFragmentTree tree;
        tree.Build(c.structure);
        const ConformerFragment* chosen = tree.GetAnchor();
        // Measured before the loop, because each SetAnchor below changes which side of a link
        // counts as moving.
        const std::size_t chosenMove = LargestMove(tree, c.structure);
        // Against every other choice.
        const ConformerFragment* best = nullptr;
        std::size_t bestMove = 0;
        for (const ConformerFragment& f : tree.Fragments()) {
            // Fragments() gives const access while SetAnchor takes a non-const pointer into the
            // same list, hence the cast.
            tree.SetAnchor(const_cast<ConformerFragment*>(&f));
            const std::size_t move = LargestMove(tree, c.structure);
            // The strict comparison keeps the earliest of several equally good fragments, which is
            // the tie rule under test.
            if (best == nullptr || move < bestMove) {
                best = &f;
                bestMove = move;
            }
        }
        EXPECT_EQ(chosen, best);
        EXPECT_EQ(chosenMove, bestMove);
        // A null anchor returns the tree to its default choice; it does not leave the tree without
        // one.
        tree.SetAnchor(nullptr);
        EXPECT_EQ(tree.GetAnchor(), chosen);
    }
}

TEST(FragmentTreeAnchor, HexadecaneIsAnchoredInTheMiddle) {
    ConformerStructure chain = VelkorTest::Alkane(16);
    ConformerFragmentTree tree;
    tree.Build(chain);
    // Fragments 7, 3 x 12, 7 atoms; C8 and C9 both leave 25 atoms on the
    // larger side, and C8's fragment comes first.
    EXPECT_EQ(AtomIds(tree.GetAnchor()).count(8), 1u);
    // The chain has 50 atoms, and turning about C8-C9 moves half of them: eight carbons and 17
    // hydrogens.
    EXPECT_EQ(LargestMove(tree, chain), 25u);
}

TEST(FragmentTreeAnchor, SetAnchorRejectsAFragmentOfAnotherTree) {
    // The two structures are equal, so the fragments differ in nothing but the tree that owns
    // them. The check has to go by identity and not by content.
    ConformerStructure a = VelkorTest::Butane(), b = VelkorTest::Butane();
    ConformerFragmentTree treeA, treeB;
    treeA.Build(a);
    treeB.Build(b);
    ConformerFragment* before = treeA.GetAnchor();
    EXPECT_THROW(treeA.SetAnchor(treeB.GetAnchor()), CException);
    ConformerFragment loose;
    EXPECT_THROW(treeA.SetAnchor(&loose), CException);
    // A refused call must leave the previous anchor in place.
    EXPECT_EQ(treeA.GetAnchor(), before);
}

TEST(FragmentTreeOrder, LinksComeParentFirstForEveryAnchor) {
    for (const std::vector<int>& parents :
         {std::vector<int>{1, 2, 3, 4, 1, 6, 1}, std::vector<int>{1, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6}}) {
        ConformerStructure s = BranchedGraph(parents);
        ConformerFragmentTree tree;
        tree.Build(s);
        const std::size_t fragments = tree.Fragments().size();
        for (std::size_t i = 0; i < fragments; ++i) {
            SCOPED_TRACE(i);
            tree.SetAnchor(const_cast<ConformerFragment*>(&tree.Fragments()[i]));
            // One connected molecule cut into n fragments has n - 1 links, whichever fragment is
            // the root.
            EXPECT_EQ(tree.GetOrderedLinks().size(), fragments - 1);
            VelkorTest::ExpectParentFirstOrder(tree, true);
        }
    }
}

// Butane followed by hexane (ids from 101) in one structure.
ConformerStructure TwoMolecules() {
    ConformerStructure s = VelkorTest::Butane();
    const ConformerStructure hexane = VelkorTest::Alkane(6);
    // The offset of 100 keeps the ids apart: butane has 1 to 14, hexane 101 to 120. Atoms must be
    // added before the bonds and torsions that name them, and all three need the same offset.
    for (const auto& a : hexane.Atoms()) s.AddAtom(a.Id() + 100, a.AtomicNumber(), a.Coord() + CPoint3d{0.0, 0.0, 8.0});
    for (const auto& b : hexane.Bonds()) s.AddBond(b.Atom1() + 100, b.Atom2() + 100);
    for (const auto& t : hexane.Torsions())
        s.AddTorsion(t.Atom1() + 100, t.Atom2() + 100, t.Atom3() + 100, t.Atom4() + 100);
    return s;
}

TEST(FragmentTreeOrder, EachSeparateMoleculeIsRootedAtItsOwnCentre) {
    ConformerStructure s = TwoMolecules();
    ConformerFragmentTree tree;
    tree.Build(s);
    // Butane gives two fragments and hexane four. No link joins the molecules, so the two trees
    // have one and three links, four in all instead of five.
    ASSERT_EQ(tree.Fragments().size(), 6u);
    const std::vector<FragmentLink> links = tree.GetOrderedLinks();
    ASSERT_EQ(links.size(), 4u);
    VelkorTest::ExpectParentFirstOrder(tree, false);
    // The anchor lies in butane, whose link comes first.
    EXPECT_LT(*AtomIds(tree.GetAnchor()).begin(), 100);
    // Butane was put in first, so its torsion has index 0.
    EXPECT_EQ(links[0].torsion, &tree.GetStructure().Torsions()[0]);
    // Hexane (fragments of 7, 3, 3 and 7 atoms) is rooted at the fragment
    // of its C3, the first of its two centres: both its first links leave it.
    EXPECT_EQ(links[1].atom->atom->Id(), 103);
    EXPECT_EQ(links[2].atom->atom->Id(), 103);
    // Turning a hexane link never moves butane.
    const std::vector<CPoint3d> butane = [&] {
        std::vector<CPoint3d> p;
        for (int id = 1; id <= 14; ++id) p.push_back(s.GetAtom(id)->Coord());
        return p;
    }();
    // Starts at 1 to leave out butane's own link.
    for (std::size_t i = 1; i < links.size(); ++i) tree.RotateTo(links[i], 65.0);
    // Compared exactly: atoms of the other molecule are not to be touched at all, not even by a
    // rotation that would bring them back within rounding.
    for (int id = 1; id <= 14; ++id) EXPECT_EQ(s.GetAtom(id)->Coord(), butane[static_cast<std::size_t>(id - 1)]);
    for (std::size_t i = 1; i < links.size(); ++i) {
        const auto& t = *links[i].torsion->torsion;
        EXPECT_NEAR(
            Miravel::NormalizeAngle(Miravel::Torsion(s.GetAtom(t.Atom1())->Coord(), s.GetAtom(t.Atom2())->Coord(),
                                                     s.GetAtom(t.Atom3())->Coord(), s.GetAtom(t.Atom4())->Coord()) -
                                    65.0),
            0.0, 1e-9);
    }
}

// Cuts butane by hand into its two halves, as a search that builds its own
// tree does: the walk of the bond graph from the first atom, a new fragment
// wherever a bond with a torsion is crossed.
void BuildByWalking(ConformerFragmentTree& tree) {
    Miravel::ConformerAccess& access = tree.GetStructure();
    // The analysis provides the atom, bond and torsion records that the walk and the fragments
    // point to, so it has to run before the first record is taken.
    access.Analyze();
    // Maps each atom already placed to its fragment and serves as the visited list as well. The
    // stored pointers are used after further AddFragment calls, so they depend on earlier
    // fragments keeping their addresses.
    std::map<const Miravel::AtomRef*, ConformerFragment*> fragmentOf;
    Miravel::AtomRef* first = &access.Atoms()[0];
    ConformerFragment* root = tree.AddFragment();
    root->AddAtom(first);
    fragmentOf[first] = root;
    // The start has no bond leading to it, so it is placed by hand above; the loop can then rely
    // on step->bond.
    Miravel::AtomIterator walk(AtomLink{first, nullptr});
    // With the iterator's own check off, the loop itself has to recognise atoms it has already
    // placed and end those branches.
    walk.SetCheckTraversed(false);
    while (AtomLink* step = walk.GetNext()) {
        Miravel::AtomRef* a = step->atom;
        Miravel::BondRef* b = step->bond;
        // The bond may list its ends in either order, so the atom the walk came from is the end
        // that is not a.
        Miravel::AtomRef* prev = b->atom1 == a ? b->atom2 : b->atom1;
        if (fragmentOf.count(a)) {
            walk.StopBranch();
            continue;
        }
        ConformerFragment* p = fragmentOf[prev];
        // Without a torsion there is nothing to turn, and a ring bond does not separate the
        // molecule into two sides. In both cases the atom joins the fragment of its predecessor.
        if (b->torsion == nullptr || b->inRing) {
            p->AddAtom(a);
            fragmentOf[a] = p;
        } else {
            ConformerFragment* f = tree.AddFragment();
            f->AddAtom(a);
            fragmentOf[a] = f;
            // Each side records the link with its own end of the bond and the fragment opposite.
            // In hexane the first such pair is made on crossing C2-C3, with C2 in the old fragment
            // and C3 in the new one.
            p->AddLink(b->torsion, prev, f);
            f->AddLink(b->torsion, a, p);
        }
    }
    // Ordering comes last, once all fragments and links are present.
    tree.OrderFragmentsByDepth();
}

TEST(FragmentTreeByHand, AWalkBuiltTreeRotatesLikeABuiltOne) {
    ConformerStructure byHand = VelkorTest::Alkane(6);
    // Copied before either tree exists, so both start from identical coordinates.
    ConformerStructure built = byHand;
    ConformerFragmentTree handTree, builtTree;
    handTree.GetStructure().Initialize(&byHand);
    BuildByWalking(handTree);
    builtTree.Build(built);
    ASSERT_EQ(handTree.Fragments().size(), builtTree.Fragments().size());
    for (std::size_t i = 0; i < handTree.Fragments().size(); ++i) {
        EXPECT_EQ(AtomIds(&handTree.Fragments()[i]), AtomIds(&builtTree.Fragments()[i]));
    }
    // Both trees get the same anchor. With different ones the torsions would still agree, but
    // different sides would have moved and the coordinates could not be compared.
    handTree.SetAnchor(const_cast<ConformerFragment*>(&handTree.Fragments()[0]));
    builtTree.SetAnchor(const_cast<ConformerFragment*>(&builtTree.Fragments()[0]));
    const auto handLinks = handTree.GetOrderedLinks();
    const auto builtLinks = builtTree.GetOrderedLinks();
    ASSERT_EQ(handLinks.size(), builtLinks.size());
    for (std::size_t i = 0; i < handLinks.size(); ++i) {
        // Each link gets its own angle, -70, -30 and 10 for the three links of hexane, so links in
        // a different order would show up in the coordinates.
        handTree.RotateTo(handLinks[i], -70.0 + 40.0 * static_cast<double>(i));
        builtTree.RotateTo(builtLinks[i], -70.0 + 40.0 * static_cast<double>(i));
    }
    for (std::size_t i = 0; i < byHand.Atoms().size(); ++i) {
        EXPECT_LT(byHand.Atoms()[i].Coord().Distance(built.Atoms()[i].Coord()), 1e-12);
    }
}

TEST(FragmentTreeByHand, ChangesAfterOrderingAreSeen) {
    ConformerStructure butane = VelkorTest::Butane();
    ConformerFragmentTree tree;
    tree.GetStructure().Initialize(&butane);
    tree.GetStructure().Analyze();
    auto& atoms = tree.GetStructure().Atoms();
    ConformerFragment* left = tree.AddFragment();
    for (int id : {1, 2, 5, 6, 7, 8, 9}) left->AddAtom(tree.GetStructure().GetAtom(id));
    // Asking for the anchor and the links here makes the tree settle an order while it has one
    // fragment. The additions below must replace that result.
    EXPECT_EQ(tree.GetAnchor(), left);
    EXPECT_TRUE(tree.GetOrderedLinks().empty());

    ConformerFragment* right = tree.AddFragment();
    for (int id : {3, 4, 10, 11, 12}) right->AddAtom(tree.GetStructure().GetAtom(id));
    // Only the fragment nearer the anchor records the link.
    Miravel::TorsionRef* t = &tree.GetStructure().Torsions()[0];
    // Index 1 is the atom with id 2, the end of the C2-C3 bond that belongs to the left fragment.
    left->AddLink(t, &atoms[1], right);
    tree.SetAnchor(left);
    ASSERT_EQ(tree.GetOrderedLinks().size(), 1u);
    EXPECT_EQ(tree.GetOrderedLinks()[0].fragment, right);
    // Seen from the other side as well.
    tree.SetAnchor(right);
    // The right fragment holds no record of the link, so the order must be found from the left
    // one's record and turned round.
    ASSERT_EQ(tree.GetOrderedLinks().size(), 1u);
    EXPECT_EQ(tree.GetOrderedLinks()[0].fragment, left);
    tree.SetAnchor(left);

    // Atoms added later move with their fragment.
    right->AddAtom(tree.GetStructure().GetAtom(13));
    // Atom 14 is never added to a fragment. It shows that a rotation moves the atoms the fragments
    // list and not everything bonded beyond the link.
    const CPoint3d h14 = butane.GetAtom(14)->Coord();
    const CPoint3d h13 = butane.GetAtom(13)->Coord();
    tree.RotateBy(tree.GetOrderedLinks()[0], 90.0);
    EXPECT_NE(butane.GetAtom(13)->Coord(), h13);
    EXPECT_EQ(butane.GetAtom(14)->Coord(), h14);
}

// Clearing drops the fragments and with them the anchor and the links, while the atom records and
// the view of the structure remain, so a new cut can be made without another analysis.
TEST(FragmentTreeByHand, ClearFragmentsKeepsTheAnalysis) {
    ConformerStructure butane = VelkorTest::Butane();
    ConformerFragmentTree tree;
    tree.Build(butane);
    ASSERT_NE(tree.GetAnchor(), nullptr);
    tree.ClearFragments();
    EXPECT_TRUE(tree.Fragments().empty());
    EXPECT_EQ(tree.GetAnchor(), nullptr);
    EXPECT_TRUE(tree.GetOrderedLinks().empty());
    EXPECT_EQ(tree.GetStructure().Atoms().size(), 14u);
    EXPECT_EQ(tree.GetStructure().Structure(), &butane);
}

}  // namespace
