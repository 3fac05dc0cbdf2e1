#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "EigenSolver.h"
#include "ReferenceSuperposition.h"

using Miravel::CMatrix3x3;
using Miravel::CPoint3d;
using Velkor::CompletePerpendicular;
using Velkor::CubeRoot;
using Velkor::SolveCubic;
using Velkor::SolveEigenSystem;
using Velkor::SolveQuadratic;

namespace {

CMatrix3x3 Diagonal(double a, double b, double c) { return {a, 0, 0, 0, b, 0, 0, 0, c}; }

// A proper rotation from the quaternion (w, x, y, z) / |.|.
CMatrix3x3 Rotation(double w, double x, double y, double z) {
    const double n = std::sqrt(w * w + x * x + y * y + z * z);
    w /= n, x /= n, y /= n, z /= n;
    return {w * w + x * x - y * y - z * z, 2 * (x * y - w * z),           2 * (x * z + w * y),
            2 * (x * y + w * z),           w * w - x * x + y * y - z * z, 2 * (y * z - w * x),
            2 * (x * z - w * y),           2 * (y * z + w * x),           w * w - x * x - y * y + z * z};
}

// q * diag * q^T, made exactly symmetric.
CMatrix3x3 WithSpectrum(const CPoint3d& values, const CMatrix3x3& q) {
    CMatrix3x3 m = q * Diagonal(values.x, values.y, values.z) * q.Transpose();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < i; ++j) m(i, j) = m(j, i);
    return m;
}

// Rows of v orthonormal and right-handed, each an eigenvector of a for the
// value beside it.
void ExpectEigenSystem(const CMatrix3x3& a, const CMatrix3x3& v, const CPoint3d& values, double residualBound,
                       const std::string& label) {
    const CMatrix3x3 gram = v * v.Transpose();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(gram(i, j), i == j ? 1.0 : 0.0, 1e-12) << label;
    EXPECT_NEAR(v.Determinant(), 1.0, 1e-12) << label;
    for (int k = 0; k < 3; ++k) {
        const CPoint3d residual = a * v.Row(k) - v.Row(k) * values[k];
        EXPECT_LE(residual.Length(), residualBound) << label << " row " << k;
    }
}

}  // namespace

TEST(CubeRoot, RealCubeRootOfEverySign) {
    const struct {
        double x, root;
    } cases[] = {{-8.0, -2.0}, {0.0, 0.0}, {27.0, 3.0}, {-0.001, -0.1}, {1e-300, 1e-100}};
    for (const auto& c : cases) EXPECT_NEAR(CubeRoot(c.x), c.root, 1e-13 * std::fabs(c.root)) << c.x;
    EXPECT_TRUE(std::isnan(CubeRoot(std::nan(""))));
}

TEST(SolveQuadratic, RootsInTheirOrder) {
    const struct {
        double a, b, c;
        std::vector<double> roots;
    } cases[] = {
        {0, 0, 5, {}},        // no equation left
        {0, 2, 4, {-2}},      // linear
        {1, -3, 0, {3, 0}},   // constant term below the tolerance
        {1, -3, 2, {2, 1}},   // +sqrt first
        {1, 2, 1, {-1}},      // a double root once
        {1, 0, 1, {}},        // a complex pair
        {-1, 0, 4, {-2, 2}},  // a negative leading coefficient keeps the formula's order
    };
    for (const auto& c : cases) {
        int count = -1;
        double roots[2] = {};
        EXPECT_TRUE(SolveQuadratic(c.a, c.b, c.c, &count, roots));
        ASSERT_EQ(count, static_cast<int>(c.roots.size())) << c.a << " " << c.b << " " << c.c;
        for (int i = 0; i < count; ++i) EXPECT_NEAR(roots[i], c.roots[i], 1e-14) << i;
    }
}

TEST(SolveCubic, EachBranchInItsOrder) {
    const struct {
        double c0, c1, c2, c3;
        std::vector<double> roots;
    } cases[] = {
        {1, -6, 11, -6, {3, 1, 2}},  // three real roots, in the trigonometric order
        {1, 0, 0, -8, {2}},          // positive discriminant: one real root
        {1, -5, 8, -4, {1, 2}},      // (x - 1)(x - 2)^2: zero discriminant
        {0, 1, -3, 2, {2, 1}},       // no cubic term: the quadratic
        {2, -6, 4, 0, {2, 1, 0}},    // no constant term: the quadratic, then 0
    };
    for (const auto& c : cases) {
        int count = -1;
        double roots[3] = {};
        EXPECT_TRUE(SolveCubic(c.c0, c.c1, c.c2, c.c3, &count, roots));
        ASSERT_EQ(count, static_cast<int>(c.roots.size())) << c.c1 << " " << c.c2 << " " << c.c3;
        for (int i = 0; i < count; ++i) EXPECT_NEAR(roots[i], c.roots[i], 1e-12) << i;
    }
}

TEST(CompletePerpendicular, FirstZeroComponentOrTheTurnInThePlane) {
    const struct {
        CPoint3d row0, row1;
    } cases[] = {
        {{0.6, 0.8, 0.0}, {0, 0, 1}},
        {{0.6, 0.0, 0.8}, {0, 1, 0}},
        {{0.0, 0.6, 0.8}, {1, 0, 0}},
        {{0.48, 0.6, 0.64}, CPoint3d(-0.6, 0.48, 0.0) / std::hypot(0.6, 0.48)},
    };
    for (const auto& c : cases) {
        CMatrix3x3 m(9, 9, 9, 9, 9, 9, 9, 9, 9);
        m.SetRow(0, c.row0);
        CompletePerpendicular(&m);
        EXPECT_EQ(m.Row(0), c.row0);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(m(1, k), c.row1[k], 1e-15);
        EXPECT_EQ(m.Row(2), CPoint3d::zero);
    }
}

TEST(SolveEigenSystem, MatricesWithKnownSpectra) {
    struct Case {
        const char* name;
        CMatrix3x3 a;
        CPoint3d values;
        bool axes;  // the eigenvectors are the coordinate axes
    };
    const Case cases[] = {
        {"diag(3, 2, 1)", Diagonal(3, 2, 1), {3, 2, 1}, true},
        {"zero", CMatrix3x3(), {0, 0, 0}, true},
        {"eigenvalue 5e-8", Diagonal(2, 1, 5e-8), {2, 1, 0}, true},
        {"eigenvalue -1e-12", Diagonal(1e4, 2e4, -1e-12), {2e4, 1e4, 0}, false},
    };
    for (const Case& c : cases) {
        CMatrix3x3 v(7, 7, 7, 7, 7, 7, 7, 7, 7);
        CPoint3d values(9, 9, 9);
        SolveEigenSystem(c.a, &v, &values);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(values[k], c.values[k], 1e-12 * c.values.x) << c.name;
        ExpectEigenSystem(c.a, v, values, 1e-10 * values.x + 1e-7, c.name);  // a zeroed value's residual is its size
        if (c.axes) {
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) EXPECT_NEAR(std::fabs(v(i, j)), i == j ? 1 : 0, 1e-12) << c.name;
        }
    }
}

TEST(SolveEigenSystem, WithoutVectorsOnlyTheValues) {
    CPoint3d values;
    SolveEigenSystem(WithSpectrum({5, 3, 1}, Rotation(1, 2, 3, 4)), nullptr, &values);
    EXPECT_NEAR(values.x, 5, 1e-12);
    EXPECT_NEAR(values.y, 3, 1e-12);
    EXPECT_NEAR(values.z, 1, 1e-12);
}

// Two distinct roots from the zero-discriminant branch: the repeated one is
// found from the trace (taking the larger as repeated would give 4, 4, 1).
TEST(SolveEigenSystem, RepeatedLowerRoot) {
    for (bool withVectors : {false, true}) {
        CPoint3d values;
        CMatrix3x3 v;
        SolveEigenSystem(Diagonal(4, 1, 1), withVectors ? &v : nullptr, &values);
        EXPECT_NEAR(values.x, 4, 1e-12);
        EXPECT_NEAR(values.y, 1, 1e-12);
        EXPECT_NEAR(values.z, 1, 1e-12);
        if (withVectors) ExpectEigenSystem(Diagonal(4, 1, 1), v, values, 1e-12, "diag(4, 1, 1)");
    }
}

// Rounding makes the discriminant of this matrix (eigenvalues 506.44 twice
// and 290.38) positive: the cubic finds one root, yet all three are real.
TEST(SolveEigenSystem, SingleCubicRootOfASymmetricMatrix) {
    const CMatrix3x3 a(486.42143520707219, -35.457095480266716, -51.642507745118536, -35.457095480266716,
                       443.63235986474837, -91.47600558647207, -51.642507745118536, -91.47600558647207,
                       373.20577083079411);
    int count = 0;
    double roots[3];
    const double c2 = a(0, 0) * a(1, 1) + a(0, 0) * a(2, 2) + a(1, 1) * a(2, 2) - a(0, 1) * a(1, 0) -
                      a(0, 2) * a(2, 0) - a(1, 2) * a(2, 1);
    ASSERT_TRUE(SolveCubic(1.0, -(a(0, 0) + a(1, 1) + a(2, 2)), c2, -a.Determinant(), &count, roots));
    ASSERT_EQ(count, 1);

    for (bool withVectors : {false, true}) {
        CPoint3d values;
        CMatrix3x3 v;
        SolveEigenSystem(a, withVectors ? &v : nullptr, &values);
        EXPECT_NEAR(values.x, 506.43863333700313, 1e-5);
        EXPECT_NEAR(values.y, 506.43863333700313, 1e-5);
        EXPECT_NEAR(values.z, 290.38229922860859, 1e-9);
        if (withVectors) ExpectEigenSystem(a, v, values, 1e-9, "single root");
    }
}

// In-plane isotropic and planar, lying in the xy-plane: row 0 of a - l0 I
// vanishes, where the closed form's degenerate rule would normalise it.
TEST(SolveEigenSystem, DegenerateRowOfZeros) {
    const CMatrix3x3 a = Diagonal(7, 7, 0);
    CMatrix3x3 v;
    CPoint3d values;
    SolveEigenSystem(a, &v, &values);
    EXPECT_NEAR(values.x, 7, 1e-12);
    EXPECT_NEAR(values.y, 7, 1e-12);
    EXPECT_EQ(values.z, 0.0);
    ExpectEigenSystem(a, v, values, 1e-12, "diag(7, 7, 0)");
}

// Every kind of spectrum, turned and scaled: orthonormal right-handed rows
// that are eigenvectors, and the eigenvalues of a Jacobi reference.
TEST(SolveEigenSystem, AgainstJacobiOnEveryKindOfSpectrum) {
    const CPoint3d spectra[] = {
        {3, 2, 1},          {2, 2, 1},
        {3, 1, 1},          {1, 1, 1},
        {2, 1, 0},          {1, 0, 0},
        {1, 1, 0},          {1, 1 - 1e-9, 0.5},
        {1, 1 - 1e-5, 0.3}, {1, 0.5, 0.5 - 1e-9},
        {1, 1e-6, 0},       {1, 1e-9, 0},
        {1, 1e-6, 1e-7},    {1, 1 - 1e-12, 1 - 2e-12},
        {1, 0.3, 1e-8},
    };
    const CMatrix3x3 turns[] = {CMatrix3x3::Identity(), Rotation(1, 2, 3, 4), Rotation(0.3, -0.1, 0.9, 0.2),
                                Rotation(1, 1e-3, 0, 0), Rotation(-0.5, 0.5, 0.5, 0.5)};
    const double scales[] = {1e-3, 1.0, 1e3, 1e6, 1e9};
    for (const CPoint3d& spectrum : spectra) {
        for (const CMatrix3x3& q : turns) {
            for (double scale : scales) {
                const CMatrix3x3 a = WithSpectrum(spectrum * scale, q);
                CPoint3d values;
                CMatrix3x3 v;
                SolveEigenSystem(a, &v, &values);
                CPoint3d expected;
                CMatrix3x3 unused;
                VelkorTest::JacobiEigen(a, &expected, &unused);
                const std::string label = "spectrum (" + std::to_string(spectrum.x) + ", " +
                                          std::to_string(spectrum.y) + ", " + std::to_string(spectrum.z) + ") x " +
                                          std::to_string(scale);
                const double bound = 1e-12 * values.x + 3e-7;
                for (int k = 0; k < 3; ++k) {
                    const double reported = expected[k] < 1e-7 ? 0.0 : expected[k];
                    EXPECT_NEAR(values[k], reported, bound) << label << " value " << k;
                }
                ExpectEigenSystem(a, v, values, bound, label);
            }
        }
    }
}
