// The rigid-fragment tree: how Build cuts a structure, which anchor it
// chooses, the order of its links and what rotating a link moves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "FragmentIterator.h"
#include "Molecules.h"
#include "TreeChecks.h"
#include <velkor/AngleUtilities.h>
#include <velkor/CException.h>
#include <velkor/CRandom.h>
#include <velkor/ConformerFragmentTree.h>

using Miravel::AtomRef;
using Miravel::ConformerFragment;
using Miravel::ConformerFragmentTree;
using Miravel::ConformerStructure;
using Miravel::CPoint3d;
using Miravel::FragmentLink;
using Miravel::TorsionRef;
using Properties::CException;

namespace {

// Positions follow the order of Atoms(), not the ids; MovedAtoms relies on that when it pairs the
// entries by index.
std::vector<CPoint3d> Positions(const ConformerStructure& s) {
    std::vector<CPoint3d> out;
    for (const auto& a : s.Atoms()) out.push_back(a.Coord());
    return out;
}

// Measured from the structure's coordinates and not asked of the tree, so it checks a rotation
// independently.
double Measure(const ConformerStructure& s, const Miravel::ConformerTorsion& t) {
    return Miravel::Torsion(s.GetAtom(t.Atom1())->Coord(), s.GetAtom(t.Atom2())->Coord(), s.GetAtom(t.Atom3())->Coord(),
                            s.GetAtom(t.Atom4())->Coord());
}

// The size of the smallest turn between two angles. A plain difference would fail at the ends of
// the interval: 180 and -179.9 differ by 359.9 as numbers, but the gap is 0.1.
double Gap(double a, double b) { return std::fabs(Miravel::NormalizeAngle(a - b)); }

// Any change in a coordinate counts as a move, however small, so an atom on the axis can appear
// here through rounding alone. The result holds ids, although the comparison runs by index.
std::set<int> MovedAtoms(const ConformerStructure& s, const std::vector<CPoint3d>& before) {
    std::set<int> moved;
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (s.Atoms()[i].Coord() != before[i]) moved.insert(s.Atoms()[i].Id());
    }
    return moved;
}

using VelkorTest::SideOf;

std::set<int> Ids(const ConformerFragment* f) { return VelkorTest::AtomIds(f); }

// Every distance between two atoms of the same side of every link, i.e.
// every bond length and bond angle, is kept by any rotation: compare all
// pairs that no single link separates, here simply all bonded pairs and
// all pairs bonded to a common atom.
void ExpectGeometryKept(const ConformerStructure& before, const ConformerStructure& after) {
    std::map<int, std::vector<int>> neighbours;
    for (const auto& b : before.Bonds()) {
        neighbours[b.Atom1()].push_back(b.Atom2());
        neighbours[b.Atom2()].push_back(b.Atom1());
    }
    const auto distance = [](const ConformerStructure& s, int a, int b) {
        return s.GetAtom(a)->Coord().Distance(s.GetAtom(b)->Coord());
    };
    for (const auto& [centre, list] : neighbours) {
        for (std::size_t i = 0; i < list.size(); ++i) {
            // Checks the bond length.
            EXPECT_NEAR(distance(after, centre, list[i]), distance(before, centre, list[i]), 1e-9);
            for (std::size_t j = i + 1; j < list.size(); ++j) {
                // With both bond lengths fixed, the distance between two neighbours of one centre
                // fixes the angle there, so no angle needs to be computed.
                EXPECT_NEAR(distance(after, list[i], list[j]), distance(before, list[i], list[j]), 1e-9);
            }
        }
    }
}

// A cut needs both a torsion and a bond outside any ring. Hexadecane has 15 C-C bonds, and the two
// outermost are not cut, which leaves 13 links and 14 fragments. Butane without its torsions stays
// whole, although the same bond could turn.
TEST(FragmentTreeBuild, CutsAtTorsionsOutsideRings) {
    struct Case {
        const char* name;
        ConformerStructure structure;
        std::size_t fragments;
        std::size_t links;
    };
    ConformerStructure ringTorsions = VelkorTest::Cyclohexane();
    // These torsions turn about the ring bonds 1-2 and 2-3. They exist in the structure but must
    // not lead to a cut.
    ringTorsions.AddTorsion(6, 1, 2, 3);
    ringTorsions.AddTorsion(1, 2, 3, 4);
    ConformerStructure noTorsions = VelkorTest::Butane();
    noTorsions.DeleteTorsions();
    Case cases[] = {
        {"butane", VelkorTest::Butane(), 2, 1},         {"butane without torsions", noTorsions, 1, 0},
        {"hexadecane", VelkorTest::Alkane(16), 14, 13}, {"toluene", VelkorTest::Toluene(), 2, 1},
        {"ring torsions only", ringTorsions, 1, 0},     {"empty", ConformerStructure(), 0, 0},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConformerFragmentTree tree;
        tree.Build(c.structure);
        EXPECT_TRUE(tree.GetStructure().IsAnalyzed());
        EXPECT_EQ(tree.Fragments().size(), c.fragments);
        EXPECT_EQ(tree.GetOrderedLinks().size(), c.links);
        // Every atom in exactly one fragment.
        std::multiset<int> placed;
        for (const ConformerFragment& f : tree.Fragments()) {
            for (const AtomRef* a : f.Atoms()) placed.insert(a->atom->Id());
        }
        EXPECT_EQ(placed.size(), c.structure.Atoms().size());
        for (const auto& a : c.structure.Atoms()) EXPECT_EQ(placed.count(a.Id()), 1u);
    }
}

TEST(FragmentTreeBuild, BothFragmentsRecordALinkWithTheirOwnAtom) {
    ConformerStructure butane = VelkorTest::Butane();
    ConformerFragmentTree tree;
    tree.Build(butane);
    ASSERT_EQ(tree.Fragments().size(), 2u);
    const ConformerFragment& first = tree.Fragments()[0];
    const ConformerFragment& second = tree.Fragments()[1];
    EXPECT_EQ(Ids(&first), (std::set<int>{1, 2, 5, 6, 7, 8, 9}));
    EXPECT_EQ(Ids(&second), (std::set<int>{3, 4, 10, 11, 12, 13, 14}));
    // A link is looked up by the address of its torsion record in the tree's analysis, not by the
    // atom ids.
    const TorsionRef* t = &tree.GetStructure().Torsions()[0];
    ASSERT_NE(first.GetLink(t), nullptr);
    ASSERT_NE(second.GetLink(t), nullptr);
    // The two records mirror each other: the first fragment enters C2 and points to the second,
    // the second enters C3 and points back.
    EXPECT_EQ(first.GetLink(t)->atom->atom->Id(), 2);
    EXPECT_EQ(first.GetLink(t)->fragment, &second);
    EXPECT_EQ(second.GetLink(t)->atom->atom->Id(), 3);
    EXPECT_EQ(second.GetLink(t)->fragment, &first);
}

// Two torsions about one bond turn together, a fixed offset apart, so they cannot be set
// independently. The first in the list stands for the bond.
TEST(FragmentTreeBuild, OnlyTheFirstTorsionAboutABondIsALink) {
    ConformerStructure butane = VelkorTest::Butane();
    butane.AddTorsion(5, 2, 3, 12);  // H-C2-C3-H, a second torsion about C2-C3
    ConformerFragmentTree tree;
    tree.Build(butane);
    const auto links = tree.GetOrderedLinks();
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].torsion, &tree.GetStructure().Torsions()[0]);
    // The second torsion does have a record in the analysis, yet RotateTo must refuse it because
    // no link was made from it.
    FragmentLink second{&tree.GetStructure().Torsions()[1], nullptr, nullptr};
    EXPECT_THROW(tree.RotateTo(second, 60.0), CException);
}

// Builds the torsion's orientation variants of butane: C1-C2-C3-C4 and
// C4-C3-C2-C1, each with either fragment as anchor.
struct Orientation {
    bool reversed;
    // Index into Fragments(): 0 is the half with C1 and C2, 1 the half with C3 and C4.
    int anchorFragment;
};

// The direction of the torsion and the side that stays fixed are independent, and each of them
// affects the sign of the turn that has to be applied. All four combinations are therefore run.
TEST(FragmentTreeRotate, RotateToIsExactForBothOrientationsAndKeepsTheAnchorSide) {
    const double targets[] = {-179.9, -120.0, -60.0, 0.0, 33.3, 60.0, 120.0, 180.0};
    for (const Orientation o :
         {Orientation{false, 0}, Orientation{false, 1}, Orientation{true, 0}, Orientation{true, 1}}) {
        SCOPED_TRACE(testing::Message() << "reversed " << o.reversed << " anchor " << o.anchorFragment);
        ConformerStructure butane = VelkorTest::Butane(180.0);
        if (o.reversed) {
            butane.DeleteTorsions();
            butane.AddTorsion(4, 3, 2, 1);
        }
        // Kept from before any rotation; it supplies the bonds for SideOf and the reference for
        // the geometry check.
        const ConformerStructure original = butane;
        ConformerFragmentTree tree;
        tree.Build(butane);
        ConformerFragment* anchor = const_cast<ConformerFragment*>(&tree.Fragments()[o.anchorFragment]);
        // The anchor has to be set before the link is fetched, because it decides which atom and
        // fragment the link names.
        tree.SetAnchor(anchor);
        ASSERT_EQ(tree.GetAnchor(), anchor);
        const FragmentLink link = tree.GetOrderedLinks().at(0);
        // The moving side is the one away from the anchor.
        const int fixedCentre = o.anchorFragment == 0 ? 2 : 3;
        const int movingCentre = o.anchorFragment == 0 ? 3 : 2;
        const std::set<int> movingSide = SideOf(original, movingCentre, fixedCentre);
        // The link's fragment is the one that moves, while its atom belongs to the side that
        // stays.
        EXPECT_EQ(Ids(link.fragment), movingSide);
        EXPECT_EQ(link.atom->atom->Id(), fixedCentre);

        for (double target : targets) {
            SCOPED_TRACE(target);
            // Taken anew for each target, since every rotation starts from the result of the one
            // before.
            const std::vector<CPoint3d> before = Positions(butane);
            tree.RotateTo(link, target);
            EXPECT_LT(Gap(Measure(butane, butane.Torsions()[0]), target), 1e-9);
            // Only atoms of the moving side move (its central atom sits on
            // the axis and may change in the last bits).
            const std::set<int> moved = MovedAtoms(butane, before);
            for (int id : moved) EXPECT_TRUE(movingSide.count(id)) << id;
            // Compared with the starting structure and not with the previous step, so errors that
            // build up over the eight targets would count.
            ExpectGeometryKept(original, butane);
        }
    }
}

// Either record of a link names the same torsion. Which side moves must follow from the anchor and
// not from the record passed in.
TEST(FragmentTreeRotate, AcceptsTheRecordOfEitherFragment) {
    ConformerStructure butane = VelkorTest::Butane(180.0);
    ConformerFragmentTree tree;
    tree.Build(butane);
    const FragmentLink parentRecord = tree.GetOrderedLinks().at(0);
    const FragmentLink* childRecord = parentRecord.fragment->GetLink(parentRecord.torsion);
    ASSERT_NE(childRecord, nullptr);
    ASSERT_NE(childRecord->fragment, parentRecord.fragment);

    // Holds the coordinates from before the rotation and is used below to put butane back to its
    // start.
    ConformerStructure viaParent = butane;
    tree.RotateTo(parentRecord, 75.0);
    const std::vector<CPoint3d> afterParent = Positions(butane);
    butane = viaParent;  // same addresses: the tree keeps viewing `butane`
    tree.RotateTo(*childRecord, 75.0);
    const std::vector<CPoint3d> afterChild = Positions(butane);
    // Exact equality is required: both records should lead to the same computation, not just to
    // the same angle.
    for (std::size_t i = 0; i < afterParent.size(); ++i) EXPECT_EQ(afterParent[i], afterChild[i]);
}

// The angles add up modulo a turn: 180 + 30 is 210, read as -150; then -50; then -180, which is
// the starting angle again. The coordinates must return as well.
TEST(FragmentTreeRotate, RotateByTurnsRelativelyAndBackAgain) {
    ConformerStructure butane = VelkorTest::Butane(180.0);
    const std::vector<CPoint3d> start = Positions(butane);
    ConformerFragmentTree tree;
    tree.Build(butane);
    const FragmentLink link = tree.GetOrderedLinks().at(0);
    tree.RotateBy(link, 30.0);
    EXPECT_LT(Gap(Measure(butane, butane.Torsions()[0]), -150.0), 1e-9);
    tree.RotateBy(link, 100.0);
    EXPECT_LT(Gap(Measure(butane, butane.Torsions()[0]), -50.0), 1e-9);
    tree.RotateBy(link, -130.0);
    const std::vector<CPoint3d> back = Positions(butane);
    for (std::size_t i = 0; i < start.size(); ++i) EXPECT_LT(back[i].Distance(start[i]), 1e-12);
}

TEST(FragmentTreeRotate, EveryLinkOfAChainInAnyOrderReachesItsAngle) {
    ConformerStructure chain = VelkorTest::Alkane(16);
    const ConformerStructure original = chain;
    ConformerFragmentTree tree;
    tree.Build(chain);
    const std::vector<FragmentLink> links = tree.GetOrderedLinks();
    ASSERT_EQ(links.size(), 13u);
    const std::set<int> anchorAtoms = Ids(tree.GetAnchor());
    std::vector<CPoint3d> anchorBefore;
    // Stored in the ascending id order of the set; the comparison at the end walks the same set,
    // so the counter k stays in step.
    for (int id : anchorAtoms) anchorBefore.push_back(chain.GetAtom(id)->Coord());

    Velkor::CRandom random;
    random.SetSeed(7);
    // Keeps the last angle asked of each torsion, since the random choice can pick the same link
    // again.
    std::map<const TorsionRef*, double> asked;
    for (int round = 0; round < 20; ++round) {
        // Truncation turns a number from 0 up to but not including 1 into an index from 0 to 12.
        const std::size_t i = static_cast<std::size_t>(random.Next() * static_cast<double>(links.size()));
        const double angle = random.Next() * 360.0 - 180.0;
        tree.RotateTo(links[i], angle);
        asked[links[i].torsion] = angle;
    }
    for (const auto& [torsion, angle] : asked) {
        // Turning one link moves everything beyond it as a rigid body, so the other torsions keep
        // their values. Each earlier request must therefore still hold after all 20 turns,
        // whatever their order.
        EXPECT_LT(Gap(Measure(chain, *torsion->torsion), angle), 1e-9);
    }
    std::size_t k = 0;
    // Exact, because the anchor's atoms are not to be moved by any link.
    for (int id : anchorAtoms) EXPECT_EQ(chain.GetAtom(id)->Coord(), anchorBefore[k++]);
    ExpectGeometryKept(original, chain);
}

TEST(FragmentTreeRotate, MovesEverythingBeyondTheLink) {
    ConformerStructure chain = VelkorTest::Alkane(8);
    ConformerFragmentTree tree;
    tree.Build(chain);
    for (const FragmentLink& link : tree.GetOrderedLinks()) {
        const TorsionRef& t = *link.torsion;
        const int fixedCentre = link.atom->atom->Id();
        // The link's atom is the fixed end of the bond; the other central atom of the torsion
        // starts the moving side, whichever way round the torsion is listed.
        const int movingCentre = fixedCentre == t.atom2->atom->Id() ? t.atom3->atom->Id() : t.atom2->atom->Id();
        std::set<int> expected = SideOf(chain, movingCentre, fixedCentre);
        expected.erase(movingCentre);
        // Hydrogens of the moving centre move; atoms on the axis do not.
        const std::vector<CPoint3d> before = Positions(chain);
        // A quarter turn shifts any atom off the axis by far more than rounding, so an atom that
        // was left behind cannot go unnoticed.
        tree.RotateBy(link, 90.0);
        std::set<int> moved = MovedAtoms(chain, before);
        // The centre is removed from both sets, since rounding decides whether its coordinates
        // change.
        moved.erase(movingCentre);
        EXPECT_EQ(moved, expected);
    }
}

TEST(FragmentTreeRotate, RingSideStaysWhenItIsTheAnchor) {
    ConformerStructure toluene = VelkorTest::Toluene();
    ConformerFragmentTree tree;
    tree.Build(toluene);
    // The ring fragment (11 atoms) outweighs the methyl (4): it is the anchor.
    ASSERT_EQ(tree.GetAnchor()->Atoms().size(), 11u);
    const std::vector<CPoint3d> before = Positions(toluene);
    const FragmentLink link = tree.GetOrderedLinks().at(0);
    tree.RotateTo(link, -90.0);
    EXPECT_LT(Gap(Measure(toluene, toluene.Torsions()[0]), -90.0), 1e-9);
    const std::set<int> moved = MovedAtoms(toluene, before);
    // Three of the methyl fragment's four atoms are expected. Its carbon is the centre on the
    // axis, and here, unlike in the chain test, it must keep its coordinates to the last bit.
    EXPECT_EQ(moved, (std::set<int>{13, 14, 15}));
}

TEST(FragmentTreeRotate, RejectsWhatIsNotALink) {
    ConformerStructure cyclohexane = VelkorTest::Cyclohexane();
    cyclohexane.AddTorsion(6, 1, 2, 3);
    ConformerFragmentTree ringTree;
    ringTree.Build(cyclohexane);
    // A link made by hand from a valid torsion record. The record belongs to this tree, but its
    // bond lies in the ring, so turning it would tear the ring apart.
    const FragmentLink ringTorsion{&ringTree.GetStructure().Torsions()[0], nullptr, nullptr};
    EXPECT_THROW(ringTree.RotateTo(ringTorsion, 60.0), CException);
    EXPECT_THROW(ringTree.RotateBy(ringTorsion, 60.0), CException);

    ConformerStructure butane = VelkorTest::Butane();
    ConformerFragmentTree tree;
    tree.Build(butane);
    // An empty link has a null torsion, which must end in the exception and not in a null access.
    EXPECT_THROW(tree.RotateTo(FragmentLink{}, 60.0), CException);
    // A link of another tree, even over an equal structure.
    ConformerStructure other = VelkorTest::Butane();
    ConformerFragmentTree otherTree;
    otherTree.Build(other);
    // The torsion describes the same four atom ids, but its record belongs to the other tree's
    // analysis, so matching ids must not be enough.
    EXPECT_THROW(tree.RotateTo(otherTree.GetOrderedLinks().at(0), 60.0), CException);
    // That an empty link throws is checked above; this block looks at the code and the text that
    // callers receive.
    try {
        tree.RotateTo(FragmentLink{}, 0.0);
    } catch (const CException& e) {
        EXPECT_EQ(e.Code(), 0);
        EXPECT_EQ(e.Message(), "The torsion is not a link of the fragment tree.");
    }
}

// What a search holds by value: its structure and a tree over it.
struct Holder {
    // The tree is built from the member and not from the parameter, which has been moved from and
    // ends with the constructor.
    explicit Holder(ConformerStructure s) : structure(std::move(s)) { tree.Build(structure); }
    // A copied tree still views the structure of its source. Without the Rebind, rotating the copy
    // would move the atoms of the other holder.
    Holder(const Holder& other) : structure(other.structure), tree(other.tree) { tree.Rebind(structure); }
    // Declared before the tree that points to it, so it is constructed first and destroyed last.
    ConformerStructure structure;
    ConformerFragmentTree tree;
};

TEST(FragmentTreeCopy, ACopyHasItsOwnRecordsAndFragmentsOverTheSameStructure) {
    ConformerStructure chain = VelkorTest::Alkane(8);
    ConformerFragmentTree tree;
    tree.Build(chain);
    // Set by hand, so that a copy which merely repeats the default choice could be told apart.
    tree.SetAnchor(const_cast<ConformerFragment*>(&tree.Fragments()[1]));
    ConformerFragmentTree copy(tree);
    ConformerFragmentTree assigned;
    ConformerStructure other = VelkorTest::Butane();
    // The target of the assignment already has fragments over another structure; the assignment
    // must replace both.
    assigned.Build(other);
    assigned = tree;

    for (ConformerFragmentTree* c : {&copy, &assigned}) {
        ConformerFragmentTree& t = *c;
        EXPECT_EQ(t.GetStructure().Structure(), &chain);
        // The copy has torsion records of its own, although both trees view the same chain.
        EXPECT_NE(&t.GetStructure().Torsions()[0], &tree.GetStructure().Torsions()[0]);
        ASSERT_EQ(t.Fragments().size(), tree.Fragments().size());
        // The anchor set by hand is mirrored.
        EXPECT_EQ(t.GetAnchor(), &t.Fragments()[1]);
        const auto links = t.GetOrderedLinks();
        const auto original = tree.GetOrderedLinks();
        ASSERT_EQ(links.size(), original.size());
        const auto& torsions = t.GetStructure().Torsions();
        for (std::size_t i = 0; i < links.size(); ++i) {
            // The records have different addresses, so links are matched by their position within
            // each tree's own torsion list.
            EXPECT_EQ(links[i].torsion - torsions.data(), original[i].torsion - tree.GetStructure().Torsions().data());
            // Here the addresses must agree: both atom records point to the one atom in the shared
            // structure.
            EXPECT_EQ(links[i].atom->atom, original[i].atom->atom);
            EXPECT_EQ(Ids(links[i].fragment), Ids(original[i].fragment));
            bool own = false;
            // Comparing ids cannot show whose fragment a link names. The search by address makes
            // sure it is one of this tree's own and not one left pointing into the source.
            for (const ConformerFragment& f : t.Fragments()) own = own || &f == links[i].fragment;
            EXPECT_TRUE(own);
        }
    }
    // Both move the one structure.
    const FragmentLink first = copy.GetOrderedLinks().at(0);
    copy.RotateTo(first, 50.0);
    EXPECT_LT(Gap(Measure(chain, *first.torsion->torsion), 50.0), 1e-9);
    // The source tree turns the same bond after its copy did. It has to start from the coordinates
    // as they now are, not from angles remembered before the copy moved them.
    tree.RotateTo(tree.GetOrderedLinks()[0], -20.0);
    EXPECT_LT(Gap(Measure(chain, *first.torsion->torsion), -20.0), 1e-9);
}

TEST(FragmentTreeCopy, RebindMovesTheTreeOntoAConformer) {
    Holder original(VelkorTest::Alkane(6));
    original.tree.SetAnchor(const_cast<ConformerFragment*>(&original.tree.Fragments()[0]));
    int grid = 42;
    // Stands for data that a search attaches to a torsion record through a plain pointer.
    original.tree.GetStructure().Torsions()[1].customTorsion = &grid;
    const std::vector<CPoint3d> before = Positions(original.structure);

    Holder copy(original);
    ConformerFragmentTree& tree = copy.tree;
    EXPECT_EQ(tree.GetStructure().Structure(), &copy.structure);
    EXPECT_TRUE(tree.GetStructure().IsAnalyzed());
    // A copied analysis does not share what a search hung on the records.
    EXPECT_EQ(tree.GetStructure().Torsions()[1].customTorsion, nullptr);
    EXPECT_EQ(tree.GetAnchor(), &tree.Fragments()[0]);
    // The loop visits each link once, and a later turn leaves earlier angles alone, so all
    // torsions can be checked together afterwards.
    for (const FragmentLink& link : tree.GetOrderedLinks()) tree.RotateTo(link, 75.0);
    for (const auto& t : copy.structure.Torsions()) EXPECT_LT(Gap(Measure(copy.structure, t), 75.0), 1e-9);
    // The source structure stays where it was.
    const std::vector<CPoint3d> after = Positions(original.structure);
    for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(after[i], before[i]);

    // Rebinding the tree itself keeps them.
    ConformerStructure conformer = copy.structure;
    original.tree.Rebind(conformer);
    // Rebind keeps the tree's own records and changes the structure behind them, so the attached
    // pointer survives. Copying creates new records, which is why it was null there.
    EXPECT_EQ(original.tree.GetStructure().Torsions()[1].customTorsion, &grid);
    EXPECT_EQ(original.tree.GetStructure().Structure(), &conformer);
}

// A conformer must match in its atoms, bonds and torsions, not merely in their number. One case
// has a torsion too many, one has the same count but other atoms, one lists the same bonds in
// another order, and one is a different molecule.
TEST(FragmentTreeCopy, RebindRefusesWhatIsNotAConformer) {
    ConformerStructure butane = VelkorTest::Butane();
    ConformerFragmentTree tree;
    tree.Build(butane);
    ConformerStructure extraTorsion = butane;
    extraTorsion.AddTorsion(5, 1, 2, 3);
    ConformerStructure otherTorsion = butane;
    otherTorsion.DeleteTorsions();
    otherTorsion.AddTorsion(5, 1, 2, 3);
    ConformerStructure otherBonds = VelkorTest::Alkane(4);
    std::swap(otherBonds.Bonds()[0], otherBonds.Bonds()[1]);
    ConformerStructure hexane = VelkorTest::Alkane(6);
    for (ConformerStructure* s : {&extraTorsion, &otherTorsion, &otherBonds, &hexane}) {
        EXPECT_THROW(tree.Rebind(*s), CException);
        // The comparison has to be finished before anything is switched over, so a refusal leaves
        // the tree on its old structure.
        EXPECT_EQ(tree.GetStructure().Structure(), &butane);
    }
    ConformerFragmentTree unbuilt;
    // A tree that was never built has no analysis to compare the structure with, so even a valid
    // structure is refused.
    EXPECT_THROW(unbuilt.Rebind(butane), CException);
    // The tree still works after a refusal.
    tree.RotateTo(tree.GetOrderedLinks()[0], 10.0);
    EXPECT_LT(Gap(Measure(butane, butane.Torsions()[0]), 10.0), 1e-9);
}

}  // namespace
