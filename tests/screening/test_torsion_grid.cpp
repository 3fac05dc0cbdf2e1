/*
 * Checks the angles a CSystematicTorsion lists for a torsion's minimum, maximum and step. Settings
 * fills a ConformerTorsion, Grid builds the grid from it and returns its values, and the tests
 * compare these with exact lists or expect a CException from the constructor. Angles are generated
 * upwards from the minimum and reported in (-180, 180].
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "CSystematicTorsion.h"
#include <velkor/CException.h>

using Miravel::ConformerTorsion;
using Velkor::CSystematicTorsion;

namespace {

ConformerTorsion Settings(double min, double max, double step) {
    ConformerTorsion t(1, 1, 2, 3, 4);
    t.MinTorsion(min);
    t.MaxTorsion(max);
    t.StepTorsion(step);
    return t;
}

std::vector<double> Grid(double min, double max, double step) {
    const ConformerTorsion t = Settings(min, max, step);
    return CSystematicTorsion(&t).Values();
}

TEST(TorsionGrid, ValuesFollowRangeAndStep) {
    struct Case {
        double min, max, step;
        std::vector<double> values;
    };
    // A full turn leaves out its end: 0 to 360 by 120 gives 0, 120 and 240 (reported as -120),
    // since 360 would repeat 0. A shorter range keeps its maximum if a step lands on it.
    const Case cases[] = {
        {0.0, 360.0, 120.0, {0.0, 120.0, -120.0}},  // whole circle, normalised
        {10.0, 370.0, 120.0, {10.0, 130.0, -110.0}},
        {0.0, 360.0, 360.0, {0.0}},
        {-30.0, 330.0, 400.0, {-30.0}},
        {-60.0, 60.0, 30.0, {-60.0, -30.0, 0.0, 30.0, 60.0}},  // max reached exactly
        {-60.0, 60.0, 50.0, {-60.0, -10.0, 40.0}},             // max not reached
        {150.0, 210.0, 30.0, {150.0, 180.0, -150.0}},          // wraps through 180
        {150.0, -150.0, 30.0, {150.0, 180.0, -150.0}},         // reversed bounds read upwards
        {45.0, 45.0, 10.0, {45.0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Grid(c.min, c.max, c.step), c.values) << c.min << " " << c.max << " " << c.step;
    }
}

TEST(TorsionGrid, WholeCircleNeverRepeatsTheFirstValue) {
    const std::vector<double> tens = Grid(0.0, 360.0, 10.0);
    ASSERT_EQ(tens.size(), 36u);
    EXPECT_EQ(tens.back(), -10.0);
    // The bounds span 720 degrees, yet a single turn is listed: 360 / 30 = 12 values.
    EXPECT_EQ(Grid(-180.0, 540.0, 30.0).size(), 12u);
}

TEST(TorsionGrid, StepBelowTheSmallestIsRefused) {
    // The first entry is the largest double below 1e-6, which tests the limit from directly
    // beneath. NaN needs its own entry because every ordered comparison with it is false.
    const double refused[] = {std::nextafter(1e-6, 0.0), 0.0, -30.0, std::numeric_limits<double>::quiet_NaN()};
    for (double step : refused) {
        const ConformerTorsion t = Settings(0.0, 360.0, step);
        try {
            CSystematicTorsion grid(&t);
            ADD_FAILURE() << "step " << step << " accepted";
        } catch (const Properties::CException& e) {
            EXPECT_EQ(e.Message(), "Torsion step size must be greater than zero.");
            EXPECT_EQ(e.Code(), 0);
        }
    }
    // The limit itself is accepted: ten steps of 1e-6 reach 1e-5, which makes eleven values with
    // both ends.
    EXPECT_EQ(Grid(0.0, 1e-5, 1e-6).size(), 11u);
}

TEST(TorsionGrid, BoundsThatAreNotFiniteAreRefused) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (const auto& [min, max] : {std::pair{nan, 60.0}, std::pair{0.0, nan}, std::pair{-inf, 60.0}}) {
        const ConformerTorsion t = Settings(min, max, 30.0);
        EXPECT_THROW(CSystematicTorsion grid(&t), Properties::CException) << min << " " << max;
    }
    // An infinite upper bound is simply the whole circle.
    EXPECT_EQ(Grid(0.0, inf, 90.0), (std::vector<double>{0.0, 90.0, 180.0, -90.0}));
}

TEST(TorsionGrid, RemoveValueKeepsTheOrderOfTheRest) {
    const ConformerTorsion t = Settings(-60.0, 60.0, 30.0);
    CSystematicTorsion grid(&t);
    // Arguments are indices, not angles. Index 4 drops 60, then index 1 drops -30; taking the
    // higher one first leaves the lower index unshifted.
    grid.RemoveValue(4);
    grid.RemoveValue(1);
    EXPECT_EQ(grid.Values(), (std::vector<double>{-60.0, 0.0, 30.0}));
}

}  // namespace
