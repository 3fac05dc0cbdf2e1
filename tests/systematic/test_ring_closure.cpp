/*
 * Checks the ring closure test, which first compares a bond length and then two torsion angles
 * with stored ranges. The fixture places five atoms so that turning D or E about the z axis
 * changes one torsion, and shifting C, D and E along it changes only the length. Coordinates are
 * edited in the structure, while closures hold records obtained through the access built on it, so
 * each edit shows in the next IsClosed call. Ranges have to be set on a closure before it is
 * asked, since a new one has zero bounds.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "CSystematicRingClosure.h"
#include <velkor/AngleUtilities.h>
#include <velkor/ConformerAccess.h>

using Miravel::CPoint3d;
using Velkor::CSystematicRingClosure;
using Velkor::MeasureTorsion;

namespace {

constexpr double degrees = M_PI / 180.0;

// A chain A(1)-B(2)-C(3) with D(4) and E(5) on C; B-C lies on the z axis.
// Torsion 1 is A-B-C-D, torsion 2 A-B-C-E; the closure bond is B-C.
class RingClosureTest : public ::testing::Test {
protected:
    // D and E start at the same point, eclipsing A, so both torsions begin at 0 and a test moves
    // only the atom it needs. The access is initialised last, when the atoms, bonds and torsions
    // exist.
    void SetUp() override {
        structure.AddAtom(1, 6, CPoint3d(1.0, 0.0, 0.0));
        structure.AddAtom(2, 6, CPoint3d(0.0, 0.0, 0.0));
        structure.AddAtom(3, 6, CPoint3d(0.0, 0.0, 1.5));
        structure.AddAtom(4, 6, CPoint3d(1.0, 0.0, 1.5));
        structure.AddAtom(5, 6, CPoint3d(1.0, 0.0, 1.5));
        structure.AddBond(1, 2);
        closureBond = structure.AddBond(2, 3);
        structure.AddBond(3, 4);
        structure.AddBond(3, 5);
        torsion1 = structure.AddTorsion(1, 2, 3, 4);
        torsion2 = structure.AddTorsion(1, 2, 3, 5);
        access.Initialize(&structure);
    }

    // Turns the atom about the z axis to `angle` degrees from A's side.
    void Turn(int atom, double angle) {
        // Puts the atom back at height 1.5, so a Turn after a Stretch would undo the stretch for
        // that atom.
        structure.GetAtom(atom)->Coord(CPoint3d(std::cos(angle * degrees), std::sin(angle * degrees), 1.5));
    }
    void Stretch(double length) {
        // Moving the three atoms together keeps both torsions as they were.
        for (int atom : {3, 4, 5}) structure.GetAtom(atom)->Coord().z = length;
    }
    CSystematicRingClosure Closure() {
        return CSystematicRingClosure(access.GetBond(closureBond), access.GetTorsion(torsion1),
                                      access.GetTorsion(torsion2));
    }

    Miravel::ConformerStructure structure;
    Miravel::ConformerAccess access;
    // Ids rather than pointers, so that they also find the matching records in a copy of the
    // structure.
    int closureBond = 0;
    int torsion1 = 0;
    int torsion2 = 0;
};

TEST_F(RingClosureTest, MeasureTorsionReturnsAndStoresTheAngle) {
    Turn(4, 60.0);
    const double angle = MeasureTorsion(access.GetTorsion(torsion1));
    // Only the size is checked here, which leaves the sign convention open; the mirrored position
    // below must then give the opposite sign.
    EXPECT_NEAR(std::fabs(angle), 60.0, 1e-9);
    EXPECT_EQ(structure.GetTorsion(torsion1)->CurrentTorsion(), angle);
    Turn(4, -60.0);
    EXPECT_NEAR(MeasureTorsion(access.GetTorsion(torsion1)), -angle, 1e-9);
}

TEST_F(RingClosureTest, NewClosureHasNoBoundsAndNoFragments) {
    const CSystematicRingClosure closure = Closure();
    EXPECT_EQ(closure.GetBond(), access.GetBond(closureBond));
    EXPECT_EQ(closure.GetTorsion1(), access.GetTorsion(torsion1));
    EXPECT_EQ(closure.GetTorsion2(), access.GetTorsion(torsion2));
    EXPECT_EQ(closure.GetFragment1(), nullptr);
    EXPECT_EQ(closure.GetFragment2(), nullptr);
    EXPECT_EQ(closure.MinDistance2(), 0.0);
    EXPECT_EQ(closure.MaxTorsion2(), 0.0);
}

TEST_F(RingClosureTest, DistanceBoundsAreInclusiveAndStoredSquared) {
    CSystematicRingClosure closure = Closure();
    closure.SetDistanceRange(1.5 - 0.1, 1.5 + 0.1);
    EXPECT_DOUBLE_EQ(closure.MinDistance2(), 1.96);
    EXPECT_DOUBLE_EQ(closure.MaxDistance2(), 2.56);
    // Full-turn ranges leave the distance alone to decide.
    closure.SetTorsion1Range(-180.0, 180.0);
    closure.SetTorsion2Range(-180.0, 180.0);
    struct Case {
        double length;
        bool closed;
    };
    // 1.4 and 1.6 lie on the bounds and must close; 1.39 and 1.61 lie just outside.
    for (const Case& c : {Case{1.5, true}, Case{1.6, true}, Case{1.61, false}, Case{1.4, true}, Case{1.39, false}}) {
        Stretch(c.length);
        EXPECT_EQ(closure.IsClosed(), c.closed) << c.length;
    }
}

TEST_F(RingClosureTest, TorsionBoundsAreNormalisedAndMayWrap) {
    CSystematicRingClosure closure = Closure();
    EXPECT_FALSE(closure.SetTorsion1Range(170.0 - 30.0, 170.0 + 30.0));
    EXPECT_EQ(closure.MinTorsion1(), 140.0);
    EXPECT_EQ(closure.MaxTorsion1(), 200.0);
    // A 400 degree range is cut to one turn: -200 becomes 160, and the upper bound is 160 + 360 =
    // 520.
    EXPECT_TRUE(closure.SetTorsion2Range(-200.0, 200.0));
    EXPECT_EQ(closure.MinTorsion2(), 160.0);
    EXPECT_EQ(closure.MaxTorsion2(), 520.0);

    closure.SetDistanceRange(1.4, 1.6);
    const double reference = MeasureTorsion(access.GetTorsion(torsion1));  // 0 degrees: D eclipses A
    closure.SetTorsion1Range(reference + 160.0, reference + 200.0);
    struct Case {
        double angle;
        bool closed;
    };
    // The range 160 to 200 is symmetric about 180, so the sign convention does not matter. -170
    // counts as 190 and closes; -150 counts as 210 and does not.
    for (const Case& c : {Case{180.0, true}, Case{-170.0, true}, Case{165.0, true}, Case{-150.0, false},
                          Case{150.0, false}, Case{0.0, false}}) {
        Turn(4, c.angle);
        EXPECT_EQ(closure.IsClosed(), c.closed) << c.angle;
    }
}

TEST_F(RingClosureTest, ZeroToleranceClosesOnlyAtTheReferenceAngle) {
    Turn(4, 60.0);
    Turn(5, -60.0);
    CSystematicRingClosure closure = Closure();
    closure.SetDistanceRange(1.5, 1.5);
    // The bounds come from measured values, not from a literal 60, because with equal ends a
    // rounding difference could put the angle outside.
    const double angle1 = MeasureTorsion(access.GetTorsion(torsion1));
    const double angle2 = MeasureTorsion(access.GetTorsion(torsion2));
    closure.SetTorsion1Range(angle1, angle1);
    closure.SetTorsion2Range(angle2, angle2);
    EXPECT_TRUE(closure.IsClosed());
    Turn(5, -60.001);
    EXPECT_FALSE(closure.IsClosed());
}

TEST_F(RingClosureTest, TestStopsAtTheFirstFailedBound) {
    CSystematicRingClosure closure = Closure();
    closure.SetDistanceRange(1.4, 1.6);
    // D stays at 0 degrees, so this range fails whenever the first torsion is reached.
    closure.SetTorsion1Range(90.0, 90.0);
    closure.SetTorsion2Range(-180.0, 180.0);
    Miravel::ConformerTorsion& first = *structure.GetTorsion(torsion1);
    Miravel::ConformerTorsion& second = *structure.GetTorsion(torsion2);
    // No measurement yields 999, so a record still holding it was not measured.
    auto mark = [&] {
        first.CurrentTorsion(999.0);
        second.CurrentTorsion(999.0);
    };

    Stretch(2.0);  // distance fails: nothing measured
    mark();
    EXPECT_FALSE(closure.IsClosed());
    EXPECT_EQ(first.CurrentTorsion(), 999.0);

    Stretch(1.5);  // first torsion fails: the second is not measured
    mark();
    EXPECT_FALSE(closure.IsClosed());
    EXPECT_NE(first.CurrentTorsion(), 999.0);
    EXPECT_EQ(second.CurrentTorsion(), 999.0);
}

TEST_F(RingClosureTest, CopyOnOtherRecordsKeepsTheBounds) {
    CSystematicRingClosure closure = Closure();
    closure.SetDistanceRange(1.4, 1.6);
    closure.SetTorsion1Range(10.0, 20.0);
    closure.SetTorsion2Range(30.0, 40.0);
    // The copy keeps the ids, so the same ones look up its own bond and torsions.
    Miravel::ConformerStructure other(structure);
    Miravel::ConformerAccess otherAccess;
    otherAccess.Initialize(&other);
    const CSystematicRingClosure moved(closure, otherAccess.GetBond(closureBond), otherAccess.GetTorsion(torsion1),
                                       otherAccess.GetTorsion(torsion2));
    EXPECT_EQ(moved.GetBond(), otherAccess.GetBond(closureBond));
    EXPECT_EQ(moved.GetTorsion2(), otherAccess.GetTorsion(torsion2));
    EXPECT_EQ(moved.MinDistance2(), closure.MinDistance2());
    EXPECT_EQ(moved.MaxDistance2(), closure.MaxDistance2());
    EXPECT_EQ(moved.MaxTorsion1(), 20.0);
    EXPECT_EQ(moved.MinTorsion2(), 30.0);
}

}  // namespace
