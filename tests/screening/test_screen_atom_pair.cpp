#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "CScreenAtomPair.h"
#include "WidenedRadii.h"
#include <velkor/ConformerAccess.h>

using Miravel::AtomRef;
using Miravel::CPoint3d;
using Velkor::CScreenAtomPair;

namespace {

using namespace VelkorTest;

// Atoms by id: 1 O, 2 H on the O (first bond), 3 N, 4 C, 5 H whose first
// bond goes to the C and a later one to the O, 6 H without bonds, 7 dummy,
// 8 Z 119, 9 H on the N, 10 Cl.
class ScreenAtomPairTest : public ::testing::Test {
protected:
    void SetUp() override {
        const int elements[] = {8, 1, 7, 6, 1, 1, 0, 119, 1, 17};
        for (int id = 1; id <= 10; ++id) structure.AddAtom(id, elements[id - 1], CPoint3d(id * 10.0, 0.0, 0.0));
        structure.AddBond(2, 1);
        structure.AddBond(5, 4);
        structure.AddBond(5, 1);
        structure.AddBond(9, 3);
        access.Initialize(&structure);
    }

    AtomRef* Atom(int id) { return access.GetAtom(id); }
    void Place(int id, const CPoint3d& p) { Atom(id)->atom->Coord(p); }

    Miravel::ConformerStructure structure;
    Miravel::ConformerAccess access;
};

TEST_F(ScreenAtomPairTest, RadiiAreWidenedSinglePrecisionValues) {
    struct Case {
        int z;
        double radius;
    };
    const Case cases[] = {{1, hydrogenRadius},
                          {6, carbonRadius},
                          {7, nitrogenRadius},
                          {8, oxygenRadius},
                          {26, 1.2599999904632568},
                          {118, 1.8300000429153442},
                          {0, 0.6499999761581421},
                          {119, 0.0},
                          {-1, 0.0}};
    for (const Case& c : cases) {
        Atom(4)->atom->AtomicNumber(c.z);
        EXPECT_EQ(CScreenAtomPair::Radius(Atom(4)), c.radius) << "Z " << c.z;
    }
}

TEST_F(ScreenAtomPairTest, ThresholdOfTwoCarbonsUsesTheWidenedRadius) {
    structure.AddAtom(11, 6, CPoint3d());
    access.Initialize(&structure);
    CScreenAtomPair pair(Atom(4), Atom(11));
    EXPECT_EQ(pair.ThresholdSquared(), 0.0);
    pair.SetThreshold(1.0);
    // (1.7000000476837158 * 2)^2, slightly above 11.56.
    EXPECT_EQ(pair.ThresholdSquared(), 11.560000648498544);
    EXPECT_GT(pair.ThresholdSquared(), 11.56);
}

TEST_F(ScreenAtomPairTest, DummyAtomsNeverClashButUnknownElementsDo) {
    CScreenAtomPair dummy(Atom(7), Atom(4));
    dummy.SetThreshold(1.0);
    EXPECT_EQ(dummy.ThresholdSquared(), 0.0);
    dummy.SetThreshold(1.0, 1.0);
    EXPECT_EQ(dummy.ThresholdSquared(), 0.0);
    Place(7, Atom(4)->atom->Coord());
    EXPECT_TRUE(dummy.IsAllowed());

    // Z 119 has radius 0 but is no dummy: the carbon's radius alone counts.
    CScreenAtomPair beyondTable(Atom(8), Atom(4));
    beyondTable.SetThreshold(0.5);
    EXPECT_EQ(beyondTable.ThresholdSquared(), (carbonRadius * 0.5) * (carbonRadius * 0.5));
    EXPECT_TRUE(beyondTable.IsActive());
}

TEST_F(ScreenAtomPairTest, HydrogenBondFactorOnlyForAcceptorAndPolarHydrogen) {
    EXPECT_TRUE(CScreenAtomPair::IsPolarHydrogen(Atom(2)));
    EXPECT_TRUE(CScreenAtomPair::IsPolarHydrogen(Atom(9)));
    EXPECT_FALSE(CScreenAtomPair::IsPolarHydrogen(Atom(5)));  // first bond to carbon
    EXPECT_FALSE(CScreenAtomPair::IsPolarHydrogen(Atom(6)));  // no bonds
    EXPECT_FALSE(CScreenAtomPair::IsPolarHydrogen(Atom(1)));  // not a hydrogen
    EXPECT_TRUE(CScreenAtomPair::IsHBondAcceptor(Atom(10)));
    EXPECT_FALSE(CScreenAtomPair::IsHBondAcceptor(Atom(4)));

    const double scale = 0.5;
    const double hbond = 0.8;
    struct Case {
        int first;
        int second;
        double factor;
        double radiusSum;
    };
    const Case cases[] = {
        {2, 3, hbond, hydrogenRadius + nitrogenRadius},  // O-H with N
        {3, 2, hbond, hydrogenRadius + nitrogenRadius},  // either order
        {9, 1, hbond, hydrogenRadius + oxygenRadius},    // N-H with O
        {2, 4, scale, hydrogenRadius + carbonRadius},    // polar H with carbon
        {5, 3, scale, hydrogenRadius + nitrogenRadius},  // H whose first bond is to carbon
        {6, 3, scale, hydrogenRadius + nitrogenRadius},  // H without bonds
        {2, 9, scale, 2 * hydrogenRadius},               // two polar hydrogens
        {1, 3, scale, oxygenRadius + nitrogenRadius},    // two acceptors
    };
    for (const Case& c : cases) {
        CScreenAtomPair pair(Atom(c.first), Atom(c.second));
        pair.SetThreshold(scale, hbond);
        const double d = c.radiusSum * c.factor;
        EXPECT_EQ(pair.ThresholdSquared(), d * d) << c.first << "-" << c.second;
    }
    // The one-factor form never uses the hydrogen-bond factor.
    CScreenAtomPair vicinal(Atom(2), Atom(3));
    vicinal.SetThreshold(scale);
    const double d = (hydrogenRadius + nitrogenRadius) * scale;
    EXPECT_EQ(vicinal.ThresholdSquared(), d * d);
}

TEST_F(ScreenAtomPairTest, ExactlyAtTheMinimumDistanceIsAllowed) {
    structure.AddAtom(11, 6, CPoint3d());
    access.Initialize(&structure);
    CScreenAtomPair pair(Atom(4), Atom(11));
    pair.SetThreshold(1.0);
    const double contact = 3.400000095367431640625;  // twice the widened carbon radius
    Place(4, CPoint3d(0.0, 0.0, 0.0));
    Place(11, CPoint3d(contact, 0.0, 0.0));
    EXPECT_TRUE(pair.IsAllowed());
    EXPECT_DOUBLE_EQ(pair.CurrentDistance(), contact);
    EXPECT_DOUBLE_EQ(pair.ThresholdDistance(), contact);
    Place(11, CPoint3d(std::nextafter(contact, 0.0), 0.0, 0.0));
    EXPECT_FALSE(pair.IsAllowed());
    // The pair reads the live coordinates: moving the atom back is seen.
    Place(11, CPoint3d(0.0, contact + 1.0, 0.0));
    EXPECT_TRUE(pair.IsAllowed());
    Place(11, CPoint3d(std::numeric_limits<double>::quiet_NaN(), 0.0, 0.0));
    EXPECT_FALSE(pair.IsAllowed());
}

TEST_F(ScreenAtomPairTest, ScaleZeroSwitchesThePairOff) {
    CScreenAtomPair pair(Atom(1), Atom(4));
    pair.SetThreshold(0.0, 0.0);
    EXPECT_FALSE(pair.IsActive());
    Place(1, Atom(4)->atom->Coord());
    EXPECT_TRUE(pair.IsAllowed());
    pair.SetDistance(2.0);
    EXPECT_EQ(pair.ThresholdSquared(), 4.0);
    EXPECT_FALSE(pair.IsAllowed());
}

TEST_F(ScreenAtomPairTest, PairsAreEqualWhenTheyJoinTheSameRecords) {
    EXPECT_TRUE(CScreenAtomPair(Atom(1), Atom(2)) == CScreenAtomPair(Atom(2), Atom(1)));
    EXPECT_FALSE(CScreenAtomPair(Atom(1), Atom(2)) == CScreenAtomPair(Atom(1), Atom(3)));
}

}  // namespace
