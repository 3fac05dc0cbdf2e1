/*
 * Checks a rigid superposition fit against known motions, hand-worked distances and an independent
 * reference solver. Pairs go in as (reference, moving), and the result obeys reference = rotation
 * * (moving + translation), so the shift comes before the turn. The small helpers build moved
 * copies, run a fit and compare two results; the tests first feed pairs straight into the
 * accumulator, then merge and copy accumulators, and finally fit whole structures whose atoms are
 * matched by id.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ReferenceSuperposition.h"
#include <velkor/CException.h>
#include <velkor/CKabschFit.h>
#include <velkor/ConformerStructure.h>

using Miravel::CMatrix3x3;
using Miravel::ConformerStructure;
using Miravel::CPoint3d;
using Velkor::CKabschFit;

namespace {

// A small non-planar molecule-like set.
const std::vector<CPoint3d> kPoints = {{0.0, 0.0, 0.0},  {1.5, 0.1, -0.2}, {2.1, 1.4, 0.3},
                                       {-0.6, 1.2, 0.8}, {0.7, -1.1, 1.3}, {3.4, 1.6, -0.9}};

// A turn about z by 0.9 rad after one about x by -0.4 rad, so the product is a proper rotation
// with determinant 1 and no coordinate axis is left in place.
CMatrix3x3 Turn() {
    const double c = std::cos(0.9), s = std::sin(0.9), c2 = std::cos(-0.4), s2 = std::sin(-0.4);
    return CMatrix3x3(c, -s, 0, s, c, 0, 0, 0, 1) * CMatrix3x3(1, 0, 0, 0, c2, -s2, 0, s2, c2);
}

// Turns first and shifts afterwards, the reverse of the fit's order. The fit that undoes it
// therefore has the inverse of u as rotation and exactly -t as translation.
std::vector<CPoint3d> Moved(const std::vector<CPoint3d>& points, const CMatrix3x3& u, const CPoint3d& t) {
    std::vector<CPoint3d> out;
    for (const CPoint3d& p : points) out.push_back(u * p + t);
    return out;
}

struct Fit {
    // No root mean square can be negative. The start value matters because Calculate leaves the
    // caller's number alone when there are fewer than two pairs.
    double rms = -1.0;
    CMatrix3x3 rotation;
    CPoint3d translation;
};

Fit Solve(CKabschFit& fit) {
    Fit f;
    fit.Calculate(f.rms, f.rotation, f.translation);
    return f;
}

// Starts from a fresh accumulator without a reset. The loop runs over reference, so moving must
// hold at least as many points.
Fit FitPairs(const std::vector<CPoint3d>& reference, const std::vector<CPoint3d>& moving) {
    CKabschFit fit;
    for (std::size_t i = 0; i < reference.size(); ++i) fit.SumAtomAlign(reference[i], moving[i]);
    return Solve(fit);
}

void ExpectMaps(const Fit& f, const std::vector<CPoint3d>& reference, const std::vector<CPoint3d>& moving,
                double tolerance) {
    for (std::size_t i = 0; i < reference.size(); ++i) {
        EXPECT_LT((f.rotation * (moving[i] + f.translation)).Distance(reference[i]), tolerance) << i;
    }
}

// A tolerance of 0.0 demands equal numbers. Comparing matrices element by element makes sense only
// where the points fix the rotation, so not for pairs on one line.
void ExpectSameFit(const Fit& a, const Fit& b, double tolerance) {
    EXPECT_NEAR(a.rms, b.rms, tolerance);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(a.rotation(i, j), b.rotation(i, j), tolerance);
        EXPECT_NEAR(a.translation[i], b.translation[i], tolerance);
    }
}

ConformerStructure Structure(const std::vector<CPoint3d>& points, bool reversed = false) {
    ConformerStructure s;
    for (std::size_t k = 0; k < points.size(); ++k) {
        // The id follows the point, not the insertion order: with six points reversed, the first
        // atom added is points[5] with id 15, and id 10 still means points[0].
        const std::size_t i = reversed ? points.size() - 1 - k : k;
        s.AddAtom(static_cast<int>(10 + i), 6, points[i]);
    }
    return s;
}

}  // namespace

TEST(KabschFit, OnePairTranslatesAndKeepsTheCallersRms) {
    CKabschFit fit;
    fit.SumAtomAlign({1, 2, 3}, {0, 0, 0});
    Fit f;
    f.rms = 42.0;
    fit.Calculate(f.rms, f.rotation, f.translation);
    EXPECT_EQ(f.rms, 42.0);
    EXPECT_FALSE(fit.NonLinear());
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(f.rotation(i, j), i == j ? 1.0 : 0.0);
    // With the identity as rotation, the translation is just reference minus moving.
    EXPECT_EQ(f.translation, CPoint3d(1, 2, 3));
    double rmsOnly = 7.0;
    fit.Calculate(rmsOnly);
    EXPECT_EQ(rmsOnly, 7.0);
}

TEST(KabschFit, WithoutPairsNothingIsFitted) {
    CKabschFit fit;
    Fit f;
    f.rms = 3.0;
    // A nonzero start shows that translation is overwritten even without pairs, while rms is kept.
    f.translation = {5, 5, 5};
    fit.Calculate(f.rms, f.rotation, f.translation);
    EXPECT_EQ(f.rms, 3.0);
    EXPECT_FALSE(fit.NonLinear());
    EXPECT_EQ(f.translation, CPoint3d::zero);
    EXPECT_EQ(f.rotation(1, 1), 1.0);
}

TEST(KabschFit, NonLinearFlag) {
    CKabschFit fit;
    EXPECT_TRUE(fit.NonLinear());
    fit.SumAtomAlign({0, 0, 0}, {1, 1, 1});
    fit.SumAtomAlign({1, 0, 0}, {2, 1, 1});
    double rms;
    fit.Calculate(rms);
    // Two points lie on one line, yet the flag stays true. In this test only solving a single pair
    // clears it, so it does not tell whether the input is collinear.
    EXPECT_TRUE(fit.NonLinear());

    CKabschFit single;
    single.SumAtomAlign({0, 0, 0}, {1, 1, 1});
    single.Calculate(rms);
    EXPECT_FALSE(single.NonLinear());
    single += fit;  // the sum keeps its own flag
    EXPECT_FALSE(single.NonLinear());
    single.ResetCalculation();
    EXPECT_TRUE(single.NonLinear());
}

TEST(KabschFit, RotatedAndShiftedCopyIsMappedBack) {
    const std::vector<CPoint3d> moving = Moved(kPoints, Turn(), {4, -2, 7});
    const Fit f = FitPairs(kPoints, moving);
    ExpectMaps(f, kPoints, moving, 1e-12);
    EXPECT_NEAR(f.rotation.Determinant(), 1.0, 1e-14);
    // Looser than the position check because of the square root: a rounding error of 1e-14 in the
    // mean square is already 1e-7 in the rms.
    EXPECT_LT(f.rms, 1e-7);
}

TEST(KabschFit, PureTranslation) {
    const std::vector<CPoint3d> reference(kPoints.begin(), kPoints.begin() + 4);
    const CPoint3d d(0.5, -3, 12);
    const Fit f = FitPairs(reference, Moved(reference, CMatrix3x3::Identity(), d));
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(f.rotation(i, j), i == j ? 1.0 : 0.0, 1e-14);
        EXPECT_NEAR(f.translation[i], -d[i], 1e-14);
    }
    EXPECT_LT(f.rms, 1e-7);
}

// Any extra turn about the line through the two points fits equally well, so only the mapped
// positions are checked, not the matrix elements.
TEST(KabschFit, TwoPairsAtRightAngles) {
    const std::vector<CPoint3d> reference = {{0, 0, 0}, {1, 0, 0}}, moving = {{0, 0, 0}, {0, 1, 0}};
    const Fit f = FitPairs(reference, moving);
    EXPECT_LT(f.rms, 1e-7);
    ExpectMaps(f, reference, moving, 1e-14);
}

// The best proper fit of a mirror image leaves a residue; the rms returned is
// the one the returned transform achieves, and no other rotation does better.
TEST(KabschFit, MirrorImageGetsAProperRotation) {
    std::vector<CPoint3d> mirror;
    // Negating x flips the handedness of a non-planar set, which no proper rotation can restore.
    for (const CPoint3d& p : kPoints) mirror.push_back({-p.x, p.y, p.z});
    mirror = Moved(mirror, Turn(), {1, 2, 3});
    const Fit f = FitPairs(kPoints, mirror);
    EXPECT_NEAR(f.rotation.Determinant(), 1.0, 1e-14);
    const long double achieved = VelkorTest::AchievedMsd(kPoints, mirror, f.rotation, f.translation);
    EXPECT_GT(f.rms, 0.1);
    EXPECT_NEAR(f.rms * f.rms, static_cast<double>(achieved), 1e-12);
    EXPECT_NEAR(f.rms * f.rms, static_cast<double>(VelkorTest::FitReference(kPoints, mirror).msd), 1e-12);
}

// The distances are 1 and 3, so the mean square is (1 + 9) / 2 = 5.
TEST(KabschFit, FixedPairsAddTheirDistanceOnly) {
    CKabschFit fit;
    fit.SumAtomFixed({0, 0, 0}, {1, 0, 0});
    fit.SumAtomFixed({5, 5, 5}, {5, 8, 5});
    double rms = 0.0;
    fit.Calculate(rms);
    EXPECT_DOUBLE_EQ(rms, std::sqrt(5.0));
}

// Mixed pairs: fixed pairs count in the centroids as pairs of points at the
// origin (the fit's sums, evaluated here directly).
TEST(KabschFit, FixedAndAlignedPairsTogether) {
    const std::vector<CPoint3d> moving = Moved(kPoints, Turn(), {0.3, 0.2, -0.1});
    const std::vector<std::pair<CPoint3d, CPoint3d>> fixed = {{{1, 1, 1}, {1, 2, 1}}, {{0, 2, 0}, {0, 2, 3}}};
    CKabschFit fit;
    for (std::size_t i = 0; i < kPoints.size(); ++i) fit.SumAtomAlign(kPoints[i], moving[i]);
    for (const auto& pair : fixed) fit.SumAtomFixed(pair.first, pair.second);
    Fit f = Solve(fit);

    // The same problem written as aligned pairs (0, 0) plus the fixed
    // distances: the optimum of that problem is the fit's result.
    std::vector<CPoint3d> reference = kPoints, moved = moving;
    double fixedSquares = 0.0;
    for (const auto& pair : fixed) {
        reference.push_back(CPoint3d::zero);
        moved.push_back(CPoint3d::zero);
        fixedSquares += pair.first.Distance2(pair.second);
    }
    const VelkorTest::ReferenceFit best = VelkorTest::FitReference(reference, moved);
    const double n = static_cast<double>(reference.size());
    // Both terms are divided by all 8 pairs: the fixed distances 1 and 3 give 10 / 8 = 1.25 on top
    // of the aligned part.
    EXPECT_NEAR(f.rms * f.rms, static_cast<double>(best.msd) + fixedSquares / n, 1e-12);
    // Solves rotation * (movingCentroid + translation) = referenceCentroid for the translation.
    // The vector stands left of the matrix to apply the inverse rotation.
    EXPECT_NEAR(f.translation.Distance(best.referenceCentroid * f.rotation - best.movingCentroid), 0.0, 1e-12);
}

// Merged partial fits give the fit of all pairs, whatever their origins;
// a fresh fit merges without a reset; a fit may be added to itself.
TEST(KabschFit, MergedAccumulatorsEqualOneAccumulator) {
    std::vector<CPoint3d> reference = kPoints, moving = Moved(kPoints, Turn(), {2, 0, 1});
    for (std::size_t i = 0; i < 4; ++i) {  // pairs away from the first ones
        reference.push_back(kPoints[i] + CPoint3d(12, -7, 4));
        // Uses the reference point pushed just before, so the two pushes must keep this order. The
        // growing x offset, 0 to 0.03, leaves a real residue; near zero the square root would
        // magnify rounding beyond the 1e-9 allowed below.
        moving.push_back(Turn() * reference.back() + CPoint3d(2, 0, 1) + CPoint3d(0.01 * i, 0, 0));
    }
    const Fit whole = FitPairs(reference, moving);

    CKabschFit first, second, merged;
    // Pairs 1, 4 and 7 go to second and the other seven to first, so the two partial fits begin
    // with different pairs.
    for (std::size_t i = 0; i < reference.size(); ++i) {
        (i % 3 == 1 ? second : first).SumAtomAlign(reference[i], moving[i]);
    }
    merged += second;
    merged += first;
    ExpectSameFit(Solve(merged), whole, 1e-9);

    CKabschFit doubled;
    for (std::size_t i = 0; i < reference.size(); ++i) doubled.SumAtomAlign(reference[i], moving[i]);
    // Source and target are the same object, so the merge must not read sums it has already
    // changed. Counting each pair twice leaves every mean, and thus the fit, as it was.
    doubled += doubled;
    ExpectSameFit(Solve(doubled), whole, 1e-9);
}

TEST(KabschFit, CalculateLeavesTheSumsAndBothFormsAgree) {
    const std::vector<CPoint3d> moving = Moved(kPoints, Turn(), {1, 1, 1});
    std::vector<CPoint3d> noisy = moving;
    // Displacing one point by about 0.23 keeps the rms clearly above zero, so the equality checks
    // compare a meaningful number.
    noisy[2] += CPoint3d(0.2, -0.1, 0.05);
    CKabschFit fit;
    for (std::size_t i = 0; i < kPoints.size(); ++i) fit.SumAtomAlign(kPoints[i], noisy[i]);
    const Fit a = Solve(fit);
    const Fit b = Solve(fit);
    ExpectSameFit(a, b, 0.0);
    double rms = -1.0;
    fit.Calculate(rms);
    EXPECT_EQ(rms, a.rms);
    EXPECT_GT(rms, 0.01);
}

TEST(KabschFit, CopiesCarryTheSumsAndTheReference) {
    CKabschFit fit;
    fit.SetReference(Structure(kPoints));
    const std::vector<CPoint3d> moving = Moved(kPoints, Turn(), {1, 0, 0});
    for (std::size_t i = 0; i < 3; ++i) fit.SumAtomAlign(kPoints[i], moving[i]);
    CKabschFit copy(fit);
    CKabschFit assigned;
    assigned = fit;
    ExpectSameFit(Solve(copy), Solve(fit), 0.0);
    ExpectSameFit(Solve(assigned), Solve(fit), 0.0);
    EXPECT_EQ(copy.ComparedAtoms().size(), kPoints.size());
    // Compares addresses, not values: the copy's compared atoms must point into its own structure,
    // or they would depend on the lifetime of the source fit.
    EXPECT_EQ(&copy.ComparedAtoms()[0]->Coord(), &copy.ReferenceStructure().Atoms()[0].Coord());
}

TEST(KabschFit, AlignMatchesAtomsByIdAndLeavesTheStructure) {
    const std::vector<CPoint3d> moving = Moved(kPoints, Turn(), {-3, 2, 0.5});
    CKabschFit fit;
    fit.SetReference(Structure(kPoints));
    const ConformerStructure structure = Structure(moving, true);  // atoms in another order
    Fit f;
    fit.Align(structure, f.rms, f.rotation, f.translation);
    ExpectMaps(f, kPoints, moving, 1e-12);
    EXPECT_EQ(structure.GetAtom(10)->Coord(), moving[0]);

    // Narrows the comparison from all reference atoms to points 1, 3 and 4, since ids start at 10.
    // These three are not on one line and still fix the rotation.
    fit.CompareAtoms({11, 13, 14});
    std::vector<CPoint3d> subset = moving;
    subset[0] += CPoint3d(5, 5, 5);  // not compared: no influence
    Fit g;
    fit.Align(Structure(subset), g.rms, g.rotation, g.translation);
    ExpectSameFit(g, FitPairs({kPoints[1], kPoints[3], kPoints[4]}, {moving[1], moving[3], moving[4]}), 1e-12);
}

TEST(KabschFit, CalculateDifferenceDoesNotSuperpose) {
    CKabschFit fit;
    fit.SetReference(Structure(kPoints));
    EXPECT_EQ(fit.CalculateDifference(Structure(kPoints, true)), 0.0);
    // The shift (0, 0.6, 0.8) has length 1, so each atom is off by 1 and so is the rms. A
    // superposing fit would return about 0.
    EXPECT_DOUBLE_EQ(fit.CalculateDifference(Structure(Moved(kPoints, CMatrix3x3::Identity(), {0, 0.6, 0.8}))), 1.0);
}

TEST(KabschFit, NothingToCompareOrAMissingAtomIsAnError) {
    CKabschFit empty;
    double rms;
    CMatrix3x3 rotation;
    CPoint3d translation;
    const ConformerStructure structure = Structure(kPoints);
    // No reference was set, so there are no atoms to compare.
    EXPECT_THROW(empty.Align(structure, rms, rotation, translation), Properties::CException);
    EXPECT_THROW(empty.CalculateDifference(structure), Properties::CException);

    CKabschFit fit;
    fit.SetReference(structure);
    // Holds ids 10 and 11 only, which makes 12 the first reference id that cannot be found.
    ConformerStructure partial = Structure({kPoints[0], kPoints[1]});
    try {
        fit.Align(partial, rms, rotation, translation);
        FAIL() << "no exception";
    } catch (const Properties::CException& e) {
        EXPECT_EQ(e.Code(), 0);
        // The space after the number keeps a longer id such as 120 from matching.
        EXPECT_NE(e.Message().find("Atom 12 "), std::string::npos) << e.Message();
    }
    EXPECT_THROW(fit.CalculateDifference(partial), Properties::CException);
}
