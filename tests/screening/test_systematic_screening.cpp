#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "CSystematicScreening.h"
#include "CSystematicTorsion.h"
#include "Molecules.h"
#include "RecordingClient.h"
#include "WidenedRadii.h"
#include "ZMatrix.h"
#include <velkor/AngleUtilities.h>
#include <velkor/CException.h>
#include <velkor/ConformerFragmentTree.h>

using Miravel::AtomRef;
using Miravel::ConformerFragment;
using Miravel::ConformerStructure;
using Miravel::FragmentLink;
using Velkor::CScreenAtomPair;
using Velkor::CSystematicScreening;
using Velkor::CSystematicTorsion;

namespace {

using VelkorTest::carbonRadius;
using VelkorTest::hydrogenRadius;
using VelkorTest::oxygenRadius;

class ScreeningProbe : public CSystematicScreening {
public:
    using CSystematicScreening::CreateTorsionPairs;
};

// A fragment tree cut by hand: each fragment given by its heavy atoms (the
// hydrogens go with their heavy atom), links by torsion index and the two
// fragments they join, the first fragment listed being nearer the anchor.
class HandTree {
public:
    struct Link {
        std::size_t torsion;
        std::size_t near;
        std::size_t far;
    };

    HandTree(const ConformerStructure& s, const std::vector<std::vector<int>>& heavy, const std::vector<Link>& links,
             std::size_t anchor)
        : structure(s) {
        Miravel::ConformerAccess& access = tree.GetStructure();
        access.Initialize(&structure);
        access.Analyze();
        for (std::size_t f = 0; f < heavy.size(); ++f) fragments.push_back(tree.AddFragment());
        for (std::size_t f = 0; f < heavy.size(); ++f) {
            for (int id : heavy[f]) {
                AtomRef* atom = access.GetAtom(id);
                fragments[f]->AddAtom(atom);
                for (Miravel::BondRef* bond : atom->bonds) {
                    AtomRef* other = bond->atom1 == atom ? bond->atom2 : bond->atom1;
                    if (other->atom->AtomicNumber() == 1) fragments[f]->AddAtom(other);
                }
            }
        }
        for (const Link& link : links) {
            Miravel::TorsionRef* t = &access.Torsions()[link.torsion];
            const bool forward = Contains(link.near, t->atom2);
            fragments[link.near]->AddLink(t, forward ? t->atom2 : t->atom3, fragments[link.far]);
            fragments[link.far]->AddLink(t, forward ? t->atom3 : t->atom2, fragments[link.near]);
        }
        tree.SetAnchor(fragments[anchor]);
        for (Miravel::TorsionRef& t : access.Torsions()) {
            grids.push_back(std::make_unique<CSystematicTorsion>(t.torsion));
            t.customTorsion = grids.back().get();
        }
        screening.SetFragmentTree(&tree);
    }

    std::vector<FragmentLink> Links() { return tree.GetOrderedLinks(); }
    std::vector<double>& Grid(std::size_t torsion) { return grids[torsion]->Values(); }
    bool Contains(std::size_t fragment, const AtomRef* atom) const {
        for (const AtomRef* a : fragments[fragment]->Atoms()) {
            if (a == atom) return true;
        }
        return false;
    }
    // Pairs of one level as (first id, second id).
    std::vector<std::pair<int, int>> Pairs(std::size_t level) const {
        std::vector<std::pair<int, int>> out;
        for (const CScreenAtomPair& p : screening.LevelPairs()[level]) {
            out.emplace_back(p.Atom1()->atom->Id(), p.Atom2()->atom->Id());
        }
        return out;
    }
    std::vector<std::pair<int, int>> Block(std::size_t moving, std::size_t fixed) const {
        std::vector<std::pair<int, int>> out;
        for (const AtomRef* a : fragments[moving]->Atoms()) {
            for (const AtomRef* b : fragments[fixed]->Atoms()) out.emplace_back(a->atom->Id(), b->atom->Id());
        }
        return out;
    }

    ConformerStructure structure;
    Miravel::ConformerFragmentTree tree;
    std::vector<ConformerFragment*> fragments;
    std::vector<std::unique_ptr<CSystematicTorsion>> grids;
    ScreeningProbe screening;
};

std::vector<std::pair<int, int>> Concat(std::vector<std::pair<int, int>> a, const std::vector<std::pair<int, int>>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(SystematicScreening, NegativeFactorsAreRefusedAndChangeNothing) {
    CSystematicScreening screening;
    screening.SetScaleFactors(0.5, 0.6, 0.7);
    struct Case {
        double vdw, vicinal, hbond;
        const char* message;
    };
    const Case cases[] = {
        {-0.1, -1.0, -1.0, "Negative van der Waals radius scale factor."},
        {1.0, -0.5, 1.0, "Negative vicinal radius scale factor."},
        {1.0, 1.0, -1e-300, "Negative hydrogen bond radius scale factor."},
    };
    for (const Case& c : cases) {
        try {
            screening.SetScaleFactors(c.vdw, c.vicinal, c.hbond);
            ADD_FAILURE() << c.message;
        } catch (const Properties::CException& e) {
            EXPECT_EQ(e.Message(), c.message);
            EXPECT_EQ(e.Code(), 0);
        }
        double vdw = 0, vicinal = 0, hbond = 0;
        screening.GetScaleFactors(vdw, vicinal, hbond);
        EXPECT_EQ(vdw, 0.5);
        EXPECT_EQ(vicinal, 0.6);
        EXPECT_EQ(hbond, 0.7);
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_NO_THROW(screening.SetScaleFactors(0.0, 0.0, 0.0));
    EXPECT_NO_THROW(screening.SetScaleFactors(nan, nan, nan));
}

// Pentane: fragments {C1 C2}, {C3}, {C4 C5}; anchored at the first they form
// the chain anchor - F0 - F1.
HandTree PentaneChain() { return HandTree(VelkorTest::Alkane(5), {{1, 2}, {3}, {4, 5}}, {{0, 0, 1}, {1, 1, 2}}, 0); }

// Propane with a torsion about each bond: {C2} is the anchor and both
// {C1} and {C3} hang from it.
HandTree PropaneStar() {
    ConformerStructure s = VelkorTest::Alkane(3);
    s.AddTorsion(4, 1, 2, 3);
    s.AddTorsion(1, 2, 3, 9);
    return HandTree(s, {{2}, {1}, {3}}, {{0, 0, 1}, {1, 0, 2}}, 0);
}

TEST(SystematicScreening, LevelListsSkipOnlyTheParentFragment) {
    HandTree chain = PentaneChain();
    chain.screening.SetScaleFactors(0.5, 0.0, 0.0);
    chain.screening.CreateLevelPairs(chain.Links());
    ASSERT_EQ(chain.screening.LevelPairs().size(), 2u);
    EXPECT_TRUE(chain.screening.LevelPairs()[0].empty());
    EXPECT_EQ(chain.Pairs(1), chain.Block(2, 0));  // F1 x anchor, not F1 x F0

    HandTree star = PropaneStar();
    star.screening.SetScaleFactors(0.5, 0.0, 0.0);
    star.screening.CreateLevelPairs(star.Links());
    EXPECT_EQ(star.Pairs(1), star.Block(2, 1));  // F1 x F0, not F1 x anchor
}

TEST(SystematicScreening, AnchorBlockComesFirstThenEarlierLevels) {
    // Hexane cut at every inner bond, anchored at its first fragment: the
    // list of the deepest fragment holds the anchor block, then level 0's.
    HandTree chain(VelkorTest::Alkane(6), {{1, 2}, {3}, {4}, {5, 6}}, {{0, 0, 1}, {1, 1, 2}, {2, 2, 3}}, 0);
    chain.screening.SetScaleFactors(0.5, 0.0, 0.5);
    chain.screening.CreateLevelPairs(chain.Links());
    EXPECT_EQ(chain.Pairs(2), Concat(chain.Block(3, 0), chain.Block(3, 1)));
    const double carbonPair = (carbonRadius * 2) * 0.5;
    EXPECT_EQ(chain.screening.LevelPairs()[2].front().ThresholdSquared(), carbonPair * carbonPair);
}

TEST(SystematicScreening, ZeroFactorsLeaveEveryListEmpty) {
    HandTree chain = PentaneChain();
    chain.screening.SetScaleFactors(0.0, 5.0, 1e-13);
    chain.screening.CreateLevelPairs(chain.Links());
    ASSERT_EQ(chain.screening.LevelPairs().size(), 2u);
    EXPECT_TRUE(chain.screening.LevelPairs()[1].empty());
    EXPECT_TRUE(chain.screening.IsStericallyAllowed(1));

    chain.screening.CreateLevelPairs({chain.Links()[0]});
    ASSERT_EQ(chain.screening.LevelPairs().size(), 1u);  // one link: one empty list
    EXPECT_TRUE(chain.screening.LevelPairs()[0].empty());

    chain.screening.ClearLevelPairs();
    EXPECT_TRUE(chain.screening.LevelPairs().empty());
    chain.screening.CreateLevelPairs(chain.Links());
    chain.screening.SetFragmentTree(&chain.tree);
    EXPECT_TRUE(chain.screening.LevelPairs().empty());
}

TEST(SystematicScreening, HydrogenBondFactorAloneBuildsTheListsInFull) {
    // Propane-1,3-diol skeleton (carbon hydrogens left out): fragments
    // {C1 O1 H}, {C2}, {C3 O3 H}; each hydroxyl hydrogen meets the other oxygen.
    VelkorTest::ZMatrix m;
    m.First(6);
    m.Add(6, 1, 1.53);
    m.Add(6, 2, 1.53, 1, 111.0);
    const int o1 = m.Add(8, 1, 1.43, 2, 109.5, 3, 60.0);
    const int h1 = m.Add(1, o1, 0.96, 1, 109.5, 2, 180.0);
    const int o3 = m.Add(8, 3, 1.43, 2, 109.5, 1, 60.0);
    const int h3 = m.Add(1, o3, 0.96, 3, 109.5, 2, 180.0);
    m.Torsion(o1, 1, 2, 3);
    m.Torsion(1, 2, 3, o3);
    HandTree chain(m.Structure(), {{1, o1}, {2}, {3, o3}}, {{0, 0, 1}, {1, 1, 2}}, 0);
    chain.screening.SetScaleFactors(0.0, 0.0, 0.8);
    chain.screening.CreateLevelPairs(chain.Links());
    ASSERT_EQ(chain.Pairs(1), chain.Block(2, 0));
    const double hbond = (oxygenRadius + hydrogenRadius) * 0.8;
    for (const CScreenAtomPair& p : chain.screening.LevelPairs()[1]) {
        const int a = p.Atom1()->atom->Id(), b = p.Atom2()->atom->Id();
        const bool acceptorAndPolar = (a == o3 && b == h1) || (a == h3 && b == o1);
        EXPECT_EQ(p.ThresholdSquared(), acceptorAndPolar ? hbond * hbond : 0.0) << a << " " << b;
    }
}

TEST(SystematicScreening, LevelTestFindsAClashAmongThePairs) {
    HandTree chain = PentaneChain();
    chain.screening.SetScaleFactors(0.5, 0.0, 0.0);
    chain.screening.CreateLevelPairs(chain.Links());
    EXPECT_TRUE(chain.screening.IsStericallyAllowed(1));
    // Syn-pentane brings C5 onto C1's side: fold both torsions to 0.
    const std::vector<FragmentLink> links = chain.Links();
    chain.tree.RotateTo(links[0], 0.0);
    chain.tree.RotateTo(links[1], 0.0);
    chain.screening.SetScaleFactors(1.0, 0.0, 0.0);
    chain.screening.CreateLevelPairs(links);
    EXPECT_FALSE(chain.screening.IsStericallyAllowed(1));
    chain.tree.RotateTo(links[1], 180.0);
    chain.tree.RotateTo(links[0], 180.0);
    chain.screening.SetScaleFactors(0.5, 0.0, 0.0);
    chain.screening.CreateLevelPairs(links);
    EXPECT_TRUE(chain.screening.IsStericallyAllowed(1));
}

// Ethane, one link about C1-C2; the grid runs from the staggered reference
// in steps of 60, so every other value eclipses the hydrogens.
TEST(TorsionValueScreen, VicinalHydrogensRemoveTheEclipsedValues) {
    struct Case {
        double vdw, vicinal;
        std::vector<double> kept;
    };
    const Case cases[] = {
        {0.0, 1.0, {180.0, -60.0, 60.0}},  // eclipsed H-H 2.26, staggered 2.48, threshold 2.40
        {0.0, 0.5, {180.0, -120.0, -60.0, 0.0, 60.0, 120.0}},
        {5.0, 0.0, {180.0, -120.0, -60.0, 0.0, 60.0, 120.0}},  // the same pairs are never contact pairs
        {0.0, 0.0, {180.0, -120.0, -60.0, 0.0, 60.0, 120.0}},
    };
    for (const Case& c : cases) {
        ConformerStructure ethane = VelkorTest::Ethane();
        ethane.Torsions()[0].MinTorsion(180.0);
        ethane.Torsions()[0].MaxTorsion(540.0);
        ethane.Torsions()[0].StepTorsion(60.0);
        HandTree tree(ethane, {{1}, {2}}, {{0, 0, 1}}, 0);
        const std::vector<Miravel::CPoint3d> before = VelkorTest::PositionsOf(tree.structure);
        tree.screening.SetScaleFactors(c.vdw, c.vicinal, 0.0);
        tree.screening.ScreenTorsionValues(tree.tree.GetAnchor());
        const std::vector<double>& kept = tree.Grid(0);
        ASSERT_EQ(kept.size(), c.kept.size()) << c.vdw << " " << c.vicinal;
        for (std::size_t i = 0; i < kept.size(); ++i) EXPECT_NEAR(kept[i], c.kept[i], 1e-9);
        // Every atom is back where it was, whatever was removed.
        EXPECT_EQ(VelkorTest::PositionsOf(tree.structure), before);
        EXPECT_NEAR(tree.structure.Torsions()[0].CurrentTorsion(), 180.0, 1e-9);
    }
}

// Bare pentane with C2-C3-C4-C5 at 60: rotating C1-C2-C3-C4 through 0, 120
// and 240 brings C5 to 2.60, 4.39 and 3.62 from C1 (a contact pair).
TEST(TorsionValueScreen, ContactPairRemovesValuesAndKeepsTheOrder) {
    struct Case {
        double distance;  // minimum C1-C5 distance asked for
        std::vector<double> kept;
    };
    const Case cases[] = {{2.0, {0.0, 120.0, -120.0}}, {3.0, {120.0, -120.0}}, {4.0, {120.0}}, {5.0, {}}};
    for (const Case& c : cases) {
        VelkorTest::ZMatrix m;
        m.First(6);
        m.Add(6, 1, 1.53);
        m.Add(6, 2, 1.53, 1, 111.0);
        m.Add(6, 3, 1.53, 2, 111.0, 1, 180.0);
        m.Add(6, 4, 1.53, 3, 111.0, 2, 60.0);
        m.Torsion(1, 2, 3, 4, 0.0, 360.0, 120.0);
        HandTree tree(m.Structure(), {{1, 2}, {3, 4, 5}}, {{0, 0, 1}}, 0);
        tree.screening.SetScaleFactors(c.distance / (2 * carbonRadius), 0.0, 0.0);
        tree.screening.ScreenTorsionValues(tree.tree.GetAnchor());
        const std::vector<double>& kept = tree.Grid(0);
        ASSERT_EQ(kept.size(), c.kept.size()) << c.distance;
        for (std::size_t i = 0; i < kept.size(); ++i) EXPECT_NEAR(kept[i], c.kept[i], 1e-9);
    }
}

TEST(TorsionValueScreen, PairsAcrossOneLink) {
    // Butane: b = C2 with neighbours C1, H8, H9; c = C3 with C4, H10, H11.
    HandTree tree(VelkorTest::Butane(), {{1, 2}, {3, 4}}, {{0, 0, 1}}, 0);
    tree.screening.SetScaleFactors(0.5, 0.8, 0.3);
    std::vector<CScreenAtomPair> vicinal, contact;
    tree.screening.CreateTorsionPairs(tree.Links()[0], vicinal, contact);
    auto ids = [](const std::vector<CScreenAtomPair>& pairs) {
        std::vector<std::pair<int, int>> out;
        for (const CScreenAtomPair& p : pairs) out.emplace_back(p.Atom1()->atom->Id(), p.Atom2()->atom->Id());
        return out;
    };
    const std::vector<std::pair<int, int>> expectedVicinal = {{1, 4},  {1, 10}, {1, 11}, {8, 4}, {8, 10},
                                                              {8, 11}, {9, 4},  {9, 10}, {9, 11}};
    EXPECT_EQ(ids(vicinal), expectedVicinal);
    const double hh = 2 * hydrogenRadius;
    EXPECT_EQ(vicinal[4].ThresholdSquared(), (hh * 0.8) * (hh * 0.8));
    // Contact pairs: moving side x fixed side, without the central atoms and
    // without pairs of two neighbours; an H on c meets an H on C1.
    const auto found = ids(contact);
    EXPECT_EQ(found.size(), 27u);
    for (const auto& pair : found) {
        for (int central : {2, 3}) {
            EXPECT_NE(pair.first, central);
            EXPECT_NE(pair.second, central);
        }
        EXPECT_FALSE(pair.first == 4 && pair.second == 1);
    }
    const auto h10h5 = std::find(found.begin(), found.end(), std::pair<int, int>{10, 5});
    ASSERT_NE(h10h5, found.end());
    EXPECT_EQ(contact[static_cast<std::size_t>(h10h5 - found.begin())].ThresholdSquared(), (hh * 0.5) * (hh * 0.5));
}

TEST(TorsionValueScreen, RingClosureBondIsNoContactPair) {
    // Cyclohexane opened at C6-C1 with a single link C2-C3 whose grid starts
    // at the reference angle: there C6 sits 1.53 from C1, in the other
    // fragment, closer than the 1.70 that factor 0.5 asks of two carbons.
    ConformerStructure ring = VelkorTest::Cyclohexane();
    const int link = ring.AddTorsion(1, 2, 3, 4);
    ring.CalculateTorsionAngles();
    Miravel::ConformerTorsion& t = *ring.GetTorsion(link);
    t.MinTorsion(t.CurrentTorsion());
    t.MaxTorsion(t.CurrentTorsion() + 360.0);
    t.StepTorsion(120.0);
    for (bool declared : {false, true}) {
        HandTree tree(ring, {{1, 2}, {3, 4, 5, 6}}, {{0, 0, 1}}, 0);
        Miravel::ConformerAccess& access = tree.tree.GetStructure();
        tree.screening.SetScaleFactors(0.5, 0.0, 0.0);
        if (declared) tree.screening.SetRingClosureBonds({access.FindBond(access.GetAtom(6), access.GetAtom(1))});
        tree.screening.ScreenTorsionValues(tree.tree.GetAnchor());
        const std::vector<double>& kept = tree.Grid(0);
        const bool referenceKept = !kept.empty() && std::fabs(kept[0] - Miravel::NormalizeAngle(t.MinTorsion())) < 1e-9;
        EXPECT_EQ(referenceKept, declared);
    }
}
TEST(TorsionValueScreen, ANeighbourAcrossARingClosureMakesNoVicinalPair) {
    // Cyclohexane opened at C6-C1, one link C1-C2: C6 is a neighbour of C1
    // only through the open closure bond, so where it lies depends on the
    // other ring torsions, not on this one (in a bridged ring system such a
    // pair removed every value of a grid).
    ConformerStructure ring = VelkorTest::Cyclohexane();
    ring.AddTorsion(6, 1, 2, 3);
    ring.CalculateTorsionAngles();
    for (bool declared : {false, true}) {
        HandTree tree(ring, {{1}, {2, 3, 4, 5, 6}}, {{0, 0, 1}}, 0);
        Miravel::ConformerAccess& access = tree.tree.GetStructure();
        tree.screening.SetScaleFactors(0.5, 0.5, 0.0);
        if (declared) tree.screening.SetRingClosureBonds({access.FindBond(access.GetAtom(6), access.GetAtom(1))});
        std::vector<CScreenAtomPair> vicinal, contact;
        tree.screening.CreateTorsionPairs(tree.Links()[0], vicinal, contact);
        // Two hydrogens on C1 (and C6 unless declared) against C3 and two
        // hydrogens on C2.
        EXPECT_EQ(vicinal.size(), declared ? 6u : 9u);
        const bool c6Paired = std::any_of(vicinal.begin(), vicinal.end(), [](const CScreenAtomPair& p) {
            return p.Atom1()->atom->Id() == 6 || p.Atom2()->atom->Id() == 6;
        });
        EXPECT_EQ(c6Paired, !declared);
    }
}
}  // namespace
