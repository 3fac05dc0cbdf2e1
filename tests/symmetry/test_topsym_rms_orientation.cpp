// The orientation bound of the RMS search: never above the best matching,
// never below the centroid bound, and the search that uses it finds the
// exhaustive walk's combination on chains whose hydrogens swap on their own.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

#include "BruteForce.h"
#include "TopsymRms.h"
#include "TopsymRmsOrientation.h"
#include <velkor/ConformerAccess.h>

using namespace Velkor;
using namespace symmetry_fixtures;

namespace {

using Miravel::CPoint3d;

CPoint3d Turned(const CPoint3d& p, double angle) {
    const double c = std::cos(angle), s = std::sin(angle);
    return {c * p.x - s * p.y, s * p.x + c * p.y, p.z};
}

// A rigid core of pairs and small units of two or three atoms whose
// alternatives are their cyclic orders; the structure side is the
// reference turned about z, each unit turned further by its own angle (a
// rotamer), with noise.
struct Scene {
    std::vector<CPoint3d> coreReference, coreFit;
    std::vector<std::vector<CPoint3d>> unitReference, unitFit;
};

Scene MakeScene(Lcg& rng, double coreTurn, double unitTurn, double noise, int pairs, int triples) {
    Scene scene;
    auto point = [&](double scale) {
        return CPoint3d(scale * rng.Uniform(), scale * rng.Uniform(), scale * rng.Uniform());
    };
    auto jitter = [&]() { return point(noise); };
    for (int i = 0; i < 8; ++i) {
        const CPoint3d r = point(3.0);
        scene.coreReference.push_back(r);
        scene.coreFit.push_back(Turned(r, coreTurn) + jitter());
    }
    for (int u = 0; u < pairs + triples; ++u) {
        const CPoint3d centre = point(3.0);
        const double own = unitTurn * rng.Uniform();
        std::vector<CPoint3d> r, m;
        for (int k = 0; k < (u < pairs ? 2 : 3); ++k) {
            const CPoint3d offset = point(1.0);
            r.push_back(centre + offset);
            m.push_back(Turned(centre + Turned(offset, own), coreTurn) + jitter());
        }
        scene.unitReference.push_back(r);
        scene.unitFit.push_back(m);
    }
    return scene;
}

TOPSYM_RMS_MOMENTS CoreMoments(const Scene& s) {
    TOPSYM_RMS_MOMENTS moments;
    for (std::size_t i = 0; i < s.coreReference.size(); ++i) moments.Add(s.coreReference[i], s.coreFit[i]);
    return moments;
}

// Every cyclic order of every unit, fitted: the least sum of squares.
double BestOverAlternatives(const Scene& s) {
    std::size_t combinations = 1;
    for (const auto& unit : s.unitReference) combinations *= unit.size();
    double best = 1e300;
    for (std::size_t c = 0; c < combinations; ++c) {
        std::vector<Vec> a, b;
        for (std::size_t i = 0; i < s.coreReference.size(); ++i) {
            a.push_back({s.coreReference[i].x, s.coreReference[i].y, s.coreReference[i].z});
            b.push_back({s.coreFit[i].x, s.coreFit[i].y, s.coreFit[i].z});
        }
        std::size_t digits = c;
        for (std::size_t u = 0; u < s.unitReference.size(); ++u) {
            const std::size_t n = s.unitReference[u].size();
            const std::size_t shift = digits % n;
            digits /= n;
            for (std::size_t k = 0; k < n; ++k) {
                const CPoint3d& r = s.unitReference[u][k];
                const CPoint3d& m = s.unitFit[u][(k + shift) % n];
                a.push_back({r.x, r.y, r.z});
                b.push_back({m.x, m.y, m.z});
            }
        }
        const double rms = QuaternionRms(a, b);
        best = std::min(best, rms * rms * static_cast<double>(a.size()));
    }
    return best;
}

}  // namespace

TEST(TopsymRmsOrientation, BoundLiesBetweenTheCentroidBoundAndTheBestMatching) {
    struct Case {
        double coreTurn, unitTurn, noise;
        int pairs, triples;
    };
    const std::vector<Case> cases = {
        {0.3, 0.0, 0.05, 4, 0},  // units turn with the core: the bound should be near the best
        {0.3, 3.1, 0.05, 4, 1},  // rotamers: units far from the core's rotation
        {2.0, 1.0, 0.5, 3, 2},   // loose core
        {0.0, 0.0, 0.0, 5, 0},   // exact copy: everything 0
        {1.0, 3.1, 2.0, 2, 2},   // noise larger than the units
    };
    Lcg rng(17);
    double largestGain = 0.0;
    for (const Case& c : cases) {
        for (int trial = 0; trial < 20; ++trial) {
            SCOPED_TRACE(testing::Message() << "case " << c.coreTurn << "/" << c.unitTurn << " trial " << trial);
            const Scene s = MakeScene(rng, c.coreTurn, c.unitTurn, c.noise, c.pairs, c.triples);
            TOPSYM_RMS_MOMENTS fixed = CoreMoments(s);
            std::vector<TOPSYM_RMS_ORIENTED> units(s.unitReference.size());
            for (std::size_t u = 0; u < units.size(); ++u) {
                const std::vector<CPoint3d>& r = s.unitReference[u];
                const std::vector<CPoint3d>& m = s.unitFit[u];
                const std::size_t n = r.size();
                CPoint3d cr, cm;
                for (std::size_t k = 0; k < n; ++k) {
                    cr += r[k];
                    cm += m[k];
                }
                fixed.Add(cr / static_cast<double>(n), cm / static_cast<double>(n), static_cast<double>(n));
                for (std::size_t shift = 0; shift < n; ++shift) {
                    TOPSYM_RMS_MOMENTS pairs;
                    for (std::size_t k = 0; k < n; ++k) pairs.Add(r[k], m[(k + shift) % n]);
                    units[u].AddAlternative(pairs);
                }
            }
            std::vector<const TOPSYM_RMS_ORIENTED*> pointers;
            for (const TOPSYM_RMS_ORIENTED& u : units) pointers.push_back(&u);
            const double oriented = TOPSYM_RMS_OrientedLeastSquares(fixed, pointers.data(), pointers.size());
            const double centroid = fixed.LeastSquares();
            const double best = BestOverAlternatives(s);
            EXPECT_LE(oriented, best * (1.0 + 1e-9) + 1e-9);
            EXPECT_GE(oriented, centroid - 1e-9 * (1.0 + centroid));
            largestGain = std::max(largestGain, (oriented - centroid) / std::max(best - centroid, 1e-12));
        }
    }
    // It must also be of use: somewhere it closes most of the gap.
    EXPECT_GT(largestGain, 0.5);
}

namespace {

struct Handle {
    Miravel::ConformerStructure structure;
    Miravel::ConformerAccess view;
    TOPSYM_RMS_HANDLE* handle = nullptr;

    Handle(const MoleculeData& reference, const MoleculeData& moved) : structure(Build(reference)) {
        view.Initialize(&structure);
        TOPSYM_SetMaxMappings(10000);
        std::vector<std::int32_t> all(reference.atoms.size());
        std::iota(all.begin(), all.end(), 0);
        handle = TOPSYM_RMS_Open(&view, static_cast<std::int32_t>(all.size()), all);
        for (std::size_t k = 0; k < reference.atoms.size(); ++k) {
            handle->referenceCoordinates.insert(handle->referenceCoordinates.end(),
                                                {reference.atoms[k].x, reference.atoms[k].y, reference.atoms[k].z});
            handle->fitCoordinates.insert(handle->fitCoordinates.end(),
                                          {moved.atoms[k].x, moved.atoms[k].y, moved.atoms[k].z});
        }
    }
    ~Handle() {
        if (handle != nullptr) TOPSYM_RMS_Close(handle);
    }
};

}  // namespace

TEST(TopsymRmsOrientation, ChainConformersGiveTheExhaustiveAndTheBruteForceResult) {
    const MoleculeData& a = HexanolConformerA();
    const MoleculeData& b = HexanolConformerB();
    Lcg rng(5);
    const Permutation identity = AllPositions(a);
    // Both conformers as they are, and one of them turned with its atoms
    // renumbered through a random matching of every swap.
    const std::vector<Permutation> matchings = AllowedMatchings(a);
    ASSERT_EQ(matchings.size(), 192u);  // 2^5 CH2 swaps times the 6 orders of the CH3
    const std::vector<std::pair<const MoleculeData*, MoleculeData>> pairs = {
        {&a, b},
        {&b, a},
        {&a, Perturbed(b, matchings[77], 0.0, rng)},
        {&b, Perturbed(a, matchings[150], 0.2, rng)},
    };
    for (const auto& pair : pairs) {
        SCOPED_TRACE(pair.first->name);
        Handle h(*pair.first, pair.second);
        ASSERT_NE(h.handle, nullptr);
        Miravel::CMatrix3x3 u1, u2;
        Miravel::CPoint3d t1, t2;
        double rms1 = -1, rms2 = -2;
        ASSERT_EQ(TOPSYM_RMS_FitExhaustive(h.handle, u1, t1, rms1), 1);
        ASSERT_EQ(TOPSYM_RMS_Fit(h.handle, u2, t2, rms2), 1);
        EXPECT_EQ(rms1, rms2);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(t1[i], t2[i]);
            for (int j = 0; j < 3; ++j) EXPECT_EQ(u1(i, j), u2(i, j));
        }
        EXPECT_NEAR(rms2, BruteForceRms(*pair.first, pair.second, identity), 1e-9);
    }
}
