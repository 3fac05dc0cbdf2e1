// The one angle convention: normal interval (-180, 180], ranges read going
// up from their lower bound, inclusive bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <velkor/AngleUtilities.h>
#include <velkor/CRandom.h>

using Miravel::CPoint3d;
using Miravel::IsAngleInRange;
using Miravel::NormalizeAngle;
using Miravel::NormalizeAngleRange;

namespace {

// The lower end is excluded, so -180 maps to 180 while 180 stays. Inputs several turns out are
// reduced too: -900.25 plus three turns is 179.75.
TEST(Angles, NormalizeAngleMapsIntoTheHalfOpenInterval) {
    const struct {
        double in, out;
    } cases[] = {
        {0.0, 0.0},      {180.0, 180.0},  {-180.0, 180.0},   {179.5, 179.5}, {-179.5, -179.5},
        {181.0, -179.0}, {-181.0, 179.0}, {360.0, 0.0},      {-360.0, 0.0},  {540.0, 180.0},
        {-540.0, 180.0}, {720.5, 0.5},    {-900.25, 179.75}, {1e-13, 1e-13}, {359.999, -0.001},
    };
    for (const auto& c : cases) EXPECT_NEAR(NormalizeAngle(c.in), c.out, 1e-9) << c.in;
    // NaN compares unequal to everything, itself included, so it cannot sit in the table and is
    // tested with isnan.
    EXPECT_TRUE(std::isnan(NormalizeAngle(std::numeric_limits<double>::quiet_NaN())));
    // Always inside (-180, 180], also just beyond the ends.
    for (double a : {std::nextafter(180.0, 200.0), std::nextafter(-180.0, -200.0), -180.0 + 1e-12}) {
        // These inputs lie within a rounding step or so of an end. The bounds are checked without
        // a tolerance, because one would also accept exactly -180, which the interval leaves out.
        const double n = NormalizeAngle(a);
        EXPECT_GT(n, -180.0) << a;
        EXPECT_LE(n, 180.0) << a;
    }
}

// The lower bound is normalised first and the upper one is then placed at most one turn above it.
// For 170 .. -170 the upper bound gains a turn and becomes 190; 10 .. 730 spans two turns, so it
// is cut to 10 .. 370 and reported as whole.
TEST(Angles, NormalizeAngleRangeReadsUpwardsFromTheLowerBound) {
    const struct {
        double lower, upper;
        double wantLower, wantUpper;
        bool whole;
    } cases[] = {
        {-60.0, 60.0, -60.0, 60.0, false},     {300.0, 420.0, -60.0, 60.0, false},  // shifted by a turn
        {170.0, 190.0, 170.0, 190.0, false},                                        // wraps through 180
        {170.0, -170.0, 170.0, 190.0, false},                                       // reversed pair wraps
        {60.0, -60.0, 60.0, 300.0, false},                                          // reversed: the long way up
        {200.0, 250.0, -160.0, -110.0, false}, {30.0, 30.0, 30.0, 30.0, false},     // a single angle
        {0.0, 360.0, 0.0, 360.0, true},        {-180.0, 180.0, 180.0, 540.0, true},
        {10.0, 730.0, 10.0, 370.0, true},      {-90.0, 270.0, -90.0, 270.0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lower << " .. " << c.upper);
        // Both bounds are rewritten in place, so the call gets copies and the row stays as the
        // expected input.
        double lower = c.lower, upper = c.upper;
        // The rows that return true span at least 360 degrees. Equal bounds, 30 .. 30, are one
        // angle and not a full turn.
        EXPECT_EQ(NormalizeAngleRange(lower, upper), c.whole);
        EXPECT_NEAR(lower, c.wantLower, 1e-9);
        EXPECT_NEAR(upper, c.wantUpper, 1e-9);
        EXPECT_GT(lower, -180.0);
        EXPECT_LE(lower, 180.0);
        EXPECT_GE(upper, lower);
        EXPECT_LE(upper, lower + 360.0);
    }
}

// An angle has to be compared on the same turn as the range. With 170 .. -170 read as 170 .. 190,
// -175 counts as 185 and is inside, while -169 counts as 191 and is outside; 420 counts as 60 and
// meets the upper bound of -60 .. 60.
TEST(Angles, IsAngleInRangeIncludesBothBoundsAndWraps) {
    const struct {
        double angle, lower, upper;
        bool in;
    } cases[] = {
        {60.0, -60.0, 60.0, true},     {-60.0, -60.0, 60.0, true},    {60.001, -60.0, 60.0, false},
        {-60.001, -60.0, 60.0, false}, {180.0, 170.0, -170.0, true},  {-180.0, 170.0, -170.0, true},
        {-175.0, 170.0, -170.0, true}, {-170.0, 170.0, -170.0, true}, {-169.0, 170.0, -170.0, false},
        {0.0, 170.0, -170.0, false},   {420.0, -60.0, 60.0, true},    {0.0, 300.0, 420.0, true},
        {120.0, 60.0, -60.0, true},    {0.0, 60.0, -60.0, false},     {30.0, 30.0, 30.0, true},
        {30.5, 30.0, 30.0, false},     {-123.0, 0.0, 360.0, true},    {180.0, -180.0, 180.0, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsAngleInRange(c.angle, c.lower, c.upper), c.in) << c.angle << " in " << c.lower << " .. " << c.upper;
    }
}

// Normalising can round a bound and an angle differently, so an inclusive comparison may fail at
// the bound itself. Random decimals look for that. The width factor of 359 keeps the ranges short
// of a full turn as long as Next() stays at or below 1.
TEST(Angles, BoundsAreInsideWhateverTheirDecimals) {
    Velkor::CRandom random;
    random.SetSeed(3);
    for (int i = 0; i < 2000; ++i) {
        const double lower = random.Next() * 720.0 - 360.0;
        const double upper = lower + random.Next() * 359.0;
        EXPECT_TRUE(IsAngleInRange(lower, lower, upper)) << lower << " " << upper;
        EXPECT_TRUE(IsAngleInRange(upper, lower, upper)) << lower << " " << upper;
        // The upper bound is also passed in its normalised form: for 350 .. 400 it arrives as 40.
        EXPECT_TRUE(IsAngleInRange(NormalizeAngle(upper), lower, upper)) << lower << " " << upper;
    }
}

TEST(Angles, TorsionSignFollowsTheRightHandAndIgnoresDirection) {
    // The axis b-c runs along +z and a lies on +x, so the expected torsion is the direction of d
    // in the xy plane, counted from +x towards +y. The height of d has no influence: (-1, -1, 1.5)
    // gives -135.
    const CPoint3d a{1.0, 0.0, 0.0}, b{0.0, 0.0, 0.0}, c{0.0, 0.0, 1.0};
    const struct {
        CPoint3d d;
        double angle;
    } cases[] = {
        {{1.0, 0.0, 1.0}, 0.0},    {{0.0, 1.0, 1.0}, 90.0}, {{-1.0, 0.0, 1.0}, 180.0},
        {{0.0, -1.0, 1.0}, -90.0}, {{1.0, 1.0, 2.0}, 45.0}, {{-1.0, -1.0, 1.5}, -135.0},
    };
    for (const auto& k : cases) {
        EXPECT_NEAR(Miravel::Torsion(a, b, c, k.d), k.angle, 1e-12);
        // Listing the four points backwards must keep the sign.
        EXPECT_NEAR(Miravel::Torsion(k.d, c, b, a), k.angle, 1e-12);
        const CPoint3d mirror{k.d.x, -k.d.y, k.d.z};
        // Mirroring in y flips the sign, so the two angles cancel. The sum is normalised because
        // at 180 the mirror image may come out as 180 again, giving 360 instead of 0.
        EXPECT_NEAR(NormalizeAngle(Miravel::Torsion(a, b, c, mirror) + k.angle), 0.0, 1e-12);
    }
}

}  // namespace
