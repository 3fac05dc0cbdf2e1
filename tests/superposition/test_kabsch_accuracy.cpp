// The closed-form fit against an independent reference (Horn's quaternion
// method with Jacobi rotations in long double) on hard geometry.
//
// Tolerances, with S the mean squared spread of both point sets about their
// centroids and X the largest coordinate magnitude:
//   rotation        |U^T U - I| <= 1e-14 and det U = 1 to 1e-14;
//   rms returned    |rms^2 - msd achieved by (U, t)| <= 1e-10 S + (1e-14 X)^2;
//   optimality      msd achieved - best msd          <= 1e-8 S + (1e-14 X)^2;
//   centroids       |U (cm + t) - cr| <= 1e-9 sqrt(S) + 1e-14 X.
// The last term of each covers the rounding of coordinates near X. Sets that
// are collinear but for a hair (eigenvalues of R^T R with l1 <= 1e-14 l0) may
// miss the best msd by up to 2 (s1 + s2) / n more, s = sqrt(l): the squares
// of their small singular values are below the rounding of the largest, so
// the rotation about the line is not determined by R^T R in double.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "ReferenceSuperposition.h"
#include <velkor/CKabschFit.h>

using Miravel::CMatrix3x3;
using Miravel::CPoint3d;
using Velkor::CKabschFit;

namespace {

class Random {
public:
    explicit Random(std::uint64_t seed) : state(seed) {}
    double Uniform() {  // [0, 1)
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state >> 11) * (1.0 / 9007199254740992.0);
    }
    double Symmetric() { return 2.0 * Uniform() - 1.0; }
    int Below(int n) { return static_cast<int>(Uniform() * n); }
    CMatrix3x3 Rotation() {
        double q[4], norm = 0.0;
        for (double& x : q) {
            x = Symmetric();
            norm += x * x;
        }
        norm = std::sqrt(norm);
        const double w = q[0] / norm, x = q[1] / norm, y = q[2] / norm, z = q[3] / norm;
        return {w * w + x * x - y * y - z * z, 2 * (x * y - w * z),           2 * (x * z + w * y),
                2 * (x * y + w * z),           w * w - x * x + y * y - z * z, 2 * (y * z - w * x),
                2 * (x * z - w * y),           2 * (y * z + w * x),           w * w - x * x - y * y + z * z};
    }

private:
    std::uint64_t state;
};

std::vector<CPoint3d> Ring(int count, double radius, double z) {
    std::vector<CPoint3d> points;
    for (int i = 0; i < count; ++i) {
        const double angle = i * 6.283185307179586 / count;
        points.push_back({radius * std::cos(angle), radius * std::sin(angle), (i % 2 ? z : -z)});
    }
    return points;
}

std::vector<CPoint3d> Join(std::vector<CPoint3d> a, const std::vector<CPoint3d>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Shapes with every kind of spectrum: generic, planar, collinear, nearly
// collinear, symmetric tops (degenerate), spherical tops, and molecules.
enum class Shape {
    Cloud,
    Planar,
    Collinear,
    Needle,
    Benzene,
    Chair,
    Methane,
    Octahedron,
    Prolate,
    Ethanol,
    Two,
    Three
};
const Shape kShapes[] = {Shape::Cloud,   Shape::Planar,  Shape::Collinear, Shape::Needle,
                         Shape::Benzene, Shape::Chair,   Shape::Methane,   Shape::Octahedron,
                         Shape::Prolate, Shape::Ethanol, Shape::Two,       Shape::Three};
const char* Name(Shape s) {
    const char* names[] = {"cloud",   "planar",     "collinear", "needle",  "benzene", "chair",
                           "methane", "octahedron", "prolate",   "ethanol", "two",     "three"};
    return names[static_cast<int>(s)];
}

std::vector<CPoint3d> MakeShape(Shape shape, Random& random) {
    std::vector<CPoint3d> p;
    switch (shape) {
        case Shape::Cloud:
            for (int i = 3 + random.Below(50); i > 0; --i)
                p.push_back({3 * random.Symmetric(), 2 * random.Symmetric(), 1.5 * random.Symmetric()});
            break;
        case Shape::Planar:
            for (int i = 3 + random.Below(20); i > 0; --i)
                p.push_back({3 * random.Symmetric(), 2 * random.Symmetric(), 0});
            break;
        case Shape::Collinear:
            for (int i = 2 + random.Below(8); i > 0; --i) p.push_back({4 * random.Symmetric(), 0, 0});
            break;
        case Shape::Needle:  // a nitrile-like chain, off the line by a hair
            for (int i = 0; i < 4; ++i) p.push_back({1.2 * i, 1e-3 * random.Symmetric(), 1e-3 * random.Symmetric()});
            break;
        case Shape::Benzene:
            p = Join(Ring(6, 1.39, 0.0), Ring(6, 2.47, 0.0));
            break;
        case Shape::Chair:
            p = Ring(6, 1.45, 0.25);
            break;
        case Shape::Methane: {
            const double h = 1.09 / std::sqrt(3.0);
            p = {{0, 0, 0}, {h, h, h}, {h, -h, -h}, {-h, h, -h}, {-h, -h, h}};
            break;
        }
        case Shape::Octahedron:
            p = {{0, 0, 0}, {1.56, 0, 0}, {-1.56, 0, 0}, {0, 1.56, 0}, {0, -1.56, 0}, {0, 0, 1.56}, {0, 0, -1.56}};
            break;
        case Shape::Prolate:
            p = {{0, 0, 0}, {2.5, 0, 0}, {-2.5, 0, 0}, {0, 0.7, 0}, {0, -0.7, 0}, {0, 0, 0.7}, {0, 0, -0.7}};
            break;
        case Shape::Ethanol:
            p = {{-1.168, -0.396, 0.000}, {0.232, 0.204, 0.000},    {1.163, -0.870, 0.000},
                 {-1.256, -1.031, 0.884}, {-1.256, -1.031, -0.884}, {-1.949, 0.369, 0.000},
                 {0.355, 0.839, 0.882},   {0.355, 0.839, -0.882},   {2.053, -0.505, 0.000}};
            break;
        case Shape::Two:
            p = {{0, 0, 0}, {1.5, 0.3, -0.2}};
            break;
        case Shape::Three:
            p = {{0, 0, 0}, {1.5, 0, 0}, {-0.5, 1.4, 0}};
            break;
    }
    return p;
}

enum class Move { Identical, Translate, Rotate, Mirror, Noisy };
const Move kMoves[] = {Move::Identical, Move::Translate, Move::Rotate, Move::Mirror, Move::Noisy};
const char* Name(Move m) {
    const char* names[] = {"identical", "translated", "rotated", "mirrored", "noisy"};
    return names[static_cast<int>(m)];
}

struct PointSets {
    std::vector<CPoint3d> reference, moving;
};

PointSets MakeSets(Shape shape, Move move, double scale, double far, Random& random) {
    const std::vector<CPoint3d> base = MakeShape(shape, random);
    const CMatrix3x3 orient = random.Rotation(), turn = random.Rotation();
    const CPoint3d shift(5 * random.Symmetric(), 5 * random.Symmetric(), 5 * random.Symmetric());
    const CPoint3d referenceOffset(far * (1 + 0.1 * random.Symmetric()), -far, 0.7 * far);
    const CPoint3d movingOffset(-0.3 * far, far * (1 + 0.1 * random.Symmetric()), far);
    PointSets sets;
    for (const CPoint3d& b : base) {
        const CPoint3d r = orient * b * scale;
        CPoint3d m = r;
        switch (move) {
            case Move::Identical:
                break;
            case Move::Translate:
                m = r + shift * scale;
                break;
            case Move::Rotate:
                m = turn * r + shift * scale;
                break;
            case Move::Mirror:
                m = turn * CPoint3d(-r.x, r.y, r.z) + shift * scale;
                break;
            case Move::Noisy:
                m = turn * (r + CPoint3d(random.Symmetric(), random.Symmetric(), random.Symmetric()) * (0.05 * scale)) +
                    shift * scale;
                break;
        }
        sets.reference.push_back(r + referenceOffset);
        sets.moving.push_back(m + movingOffset);
    }
    return sets;
}

// The share of the best msd that a rotation about the line of a nearly
// collinear set may miss.
double UnresolvedAboutTheLine(const PointSets& sets, const VelkorTest::ReferenceFit& best) {
    CMatrix3x3 r;
    for (std::size_t i = 0; i < sets.reference.size(); ++i) {
        r += Miravel::InnerProduct(sets.reference[i] - best.referenceCentroid, sets.moving[i] - best.movingCentroid);
    }
    CPoint3d l;
    CMatrix3x3 unused;
    VelkorTest::JacobiEigen(r.Transpose() * r, &l, &unused);
    if (!(l.y <= 1e-14 * l.x)) return 0.0;
    return 2.0 * (std::sqrt(std::fmax(l.y, 0.0)) + std::sqrt(std::fmax(l.z, 0.0))) / sets.reference.size();
}

double LargestCoordinate(const PointSets& sets) {
    double largest = 0.0;
    for (const auto* points : {&sets.reference, &sets.moving})
        for (const CPoint3d& p : *points)
            largest = std::fmax(largest, std::fmax(std::fabs(p.x), std::fmax(std::fabs(p.y), std::fabs(p.z))));
    return largest;
}

std::string Describe(const char* what, double value, const char* versus, double other) {
    std::ostringstream out;
    out.precision(3);
    out << what << " " << value << " " << versus << " " << other;
    return out.str();
}

// Checks one fit against the reference; returns a description of the first
// violated bound, or an empty string.
std::string CheckFit(const PointSets& sets) {
    CKabschFit fit;
    for (std::size_t i = 0; i < sets.reference.size(); ++i) fit.SumAtomAlign(sets.reference[i], sets.moving[i]);
    double rms = -1.0, rmsOnly = -1.0;
    CMatrix3x3 u;
    CPoint3d t;
    fit.Calculate(rms, u, t);
    fit.Calculate(rmsOnly);

    const VelkorTest::ReferenceFit best = VelkorTest::FitReference(sets.reference, sets.moving);
    const double s = static_cast<double>(best.spread);
    const double x = 1e-14 * LargestCoordinate(sets);
    const double achieved = static_cast<double>(VelkorTest::AchievedMsd(sets.reference, sets.moving, u, t));
    const CMatrix3x3 gram = u.Transpose() * u;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if (!(std::fabs(gram(i, j) - (i == j)) <= 1e-14)) return "rotation not orthonormal";
    if (!(std::fabs(u.Determinant() - 1.0) <= 1e-14)) return "rotation not proper";
    if (!(std::fabs(rms * rms - achieved) <= 1e-10 * s + x * x))
        return Describe("rms^2", rms * rms, "but achieved", achieved);
    if (!(achieved - static_cast<double>(best.msd) <= 1e-8 * s + x * x + UnresolvedAboutTheLine(sets, best)))
        return Describe("achieved", achieved, "above best", static_cast<double>(best.msd));
    if (!(std::fabs(rmsOnly * rmsOnly - achieved) <= 1e-10 * s + x * x)) return "first form differs";
    if (!((u * (best.movingCentroid + t)).Distance(best.referenceCentroid) <= 1e-9 * std::sqrt(s) + 10 * x))
        return "centroids not mapped";
    return {};
}

}  // namespace

TEST(KabschAccuracy, AgainstTheReferenceOnHardGeometry) {
    Random random(20240607);
    int checked = 0, failed = 0;
    for (Shape shape : kShapes) {
        for (Move move : kMoves) {
            for (double scale : {1.0, 1e-3, 1e-6, 1e3}) {
                for (double far : {0.0, 1e4}) {
                    for (int trial = 0; trial < 8; ++trial) {
                        const PointSets sets = MakeSets(shape, move, scale, far, random);
                        const std::string problem = CheckFit(sets);
                        ++checked;
                        if (!problem.empty() && ++failed <= 10) {
                            ADD_FAILURE() << Name(shape) << " " << Name(move) << " scale " << scale << " at " << far
                                          << " trial " << trial << ": " << problem;
                        }
                    }
                }
            }
        }
    }
    EXPECT_EQ(failed, 0) << "of " << checked;
}

// Inputs on which a plain closed form (raw sums, the unscaled matrix, cross
// products for the eigenvectors) goes wrong, each with the step of the fit
// that handles it.
TEST(KabschAccuracy, InputsThatNeedMoreThanThePlainClosedForm) {
    Random random(7);
    const struct {
        const char* why;
        Shape shape;
        Move move;
        double scale, far;
    } cases[] = {
        // Summing relative to the first pair: raw sums of squares near 1e4
        // cancel to about 1e-8 absolute in the centring.
        {"far from the origin", Shape::Ethanol, Move::Identical, 1.0, 1e4},
        {"far from the origin, small", Shape::Ethanol, Move::Rotate, 1e-3, 1e4},
        // Solving the scaled matrix: every eigenvalue is below 1e-7.
        {"very small spread", Shape::Cloud, Move::Rotate, 1e-3, 0.0},
        {"very small spread", Shape::Ethanol, Move::Noisy, 1e-6, 0.0},
        // Degenerate eigenvalues: the cross products of the closed form
        // vanish or point anywhere in the eigenspace.
        {"benzene", Shape::Benzene, Move::Rotate, 1.0, 0.0},
        {"cyclohexane chair", Shape::Chair, Move::Rotate, 1.0, 0.0},
        {"methane", Shape::Methane, Move::Rotate, 1.0, 0.0},
        {"octahedron", Shape::Octahedron, Move::Noisy, 1.0, 0.0},
        {"prolate top", Shape::Prolate, Move::Rotate, 1.0, 0.0},
        // Small eigenvalues carry the rounding of the large one.
        {"nearly collinear", Shape::Needle, Move::Noisy, 1.0, 0.0},
        {"mirror image", Shape::Methane, Move::Mirror, 1.0, 0.0},
    };
    for (const auto& c : cases) {
        for (int trial = 0; trial < 20; ++trial) {
            const std::string problem = CheckFit(MakeSets(c.shape, c.move, c.scale, c.far, random));
            EXPECT_TRUE(problem.empty()) << c.why << " trial " << trial << ": " << problem;
            if (!problem.empty()) break;
        }
    }
}

// Benzene drawn in the xy-plane and fitted onto itself: the first row of
// A - l0 I is zero.
TEST(KabschAccuracy, PlanarRingInTheCoordinatePlane) {
    const std::vector<CPoint3d> ring = Join(Ring(6, 1.39, 0.0), Ring(6, 2.47, 0.0));
    CKabschFit fit;
    for (const CPoint3d& p : ring) fit.SumAtomAlign(p, p);
    double rms = -1.0;
    CMatrix3x3 u;
    CPoint3d t;
    fit.Calculate(rms, u, t);
    EXPECT_LT(rms, 1e-7);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(u(i, j), i == j ? 1.0 : 0.0, 1e-12);
}
