// The RMS search over symmetry mappings: statuses, target sets, the pruned
// search against the exhaustive walk.
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "BruteForce.h"
#include "TopsymRms.h"
#include "TopsymRmsBound.h"
#include <velkor/ConformerAccess.h>

using namespace Velkor;
using namespace symmetry_fixtures;

namespace {

// A reference with its view and an open handle for some compared positions.
struct OpenHandle {
    Miravel::ConformerStructure structure;
    Miravel::ConformerAccess view;
    TOPSYM_RMS_HANDLE* handle = nullptr;

    OpenHandle(const MoleculeData& data, std::vector<std::int32_t> compared, bool factor = false)
        : structure(Build(data)) {
        view.Initialize(&structure);
        TOPSYM_SetMaxMappings(10000);
        const std::int32_t n = static_cast<std::int32_t>(compared.size());
        handle = TOPSYM_RMS_Open(&view, n, std::move(compared), factor);
    }
    ~OpenHandle() {
        if (handle != nullptr) TOPSYM_RMS_Close(handle);
    }

    void SetCoordinates(const MoleculeData& reference, const MoleculeData& moved) {
        handle->referenceCoordinates.clear();
        handle->fitCoordinates.clear();
        for (std::size_t k = 0; k < reference.atoms.size(); ++k) {
            handle->referenceCoordinates.insert(handle->referenceCoordinates.end(),
                                                {reference.atoms[k].x, reference.atoms[k].y, reference.atoms[k].z});
            handle->fitCoordinates.insert(handle->fitCoordinates.end(),
                                          {moved.atoms[k].x, moved.atoms[k].y, moved.atoms[k].z});
        }
    }
};

std::vector<std::int32_t> All(const MoleculeData& m) {
    std::vector<std::int32_t> all(m.atoms.size());
    std::iota(all.begin(), all.end(), 0);
    return all;
}

const TOPSYM_RMS_UNIT& UnitOf(const OpenHandle& h, std::int32_t atom) {
    return h.handle->units[static_cast<std::size_t>(TOPSYM_UnitOfAtom(h.handle->analysis.get(), atom))];
}

}  // namespace

TEST(TopsymRms, StatusesTargetSetsAndCombinations) {
    // Water, all atoms: the oxygen and one SBP item, both orders tried.
    OpenHandle water(Water(), All(Water()));
    ASSERT_NE(water.handle, nullptr);
    EXPECT_EQ(water.handle->combinations, 1);
    EXPECT_EQ(UnitOf(water, 1).width, 2);
    EXPECT_EQ(TOPSYM_RMS_HasSymmetry(water.handle), 1);

    // Toluene with the ring, the methyl carbon and one methyl hydrogen: the
    // hydrogen's SBT unit has three target sets, the ring keeps one.
    OpenHandle toluene(Toluene(), {0, 1, 2, 3, 4, 5, 6, 8});
    ASSERT_NE(toluene.handle, nullptr);
    EXPECT_EQ(toluene.handle->combinations, 3);
    const TOPSYM_RMS_UNIT& methyl = UnitOf(toluene, 8);
    EXPECT_EQ(methyl.targetSets, 3);
    EXPECT_EQ(methyl.cache.size(), 18u);              // three target sets by six orders
    EXPECT_EQ(methyl.node->List(0)[methyl.item], 8);  // the compared hydrogen moved to the first place
    EXPECT_EQ(UnitOf(toluene, 2).targetSets, 1);
    EXPECT_EQ(toluene.handle->status[8], TOPSYM_RMS_COMPARED);
    EXPECT_EQ(toluene.handle->status[7], TOPSYM_RMS_PARTNER);
    EXPECT_EQ(toluene.handle->status[9], TOPSYM_RMS_PARTNER);
    EXPECT_EQ(toluene.handle->status[10], TOPSYM_RMS_OTHER);

    // Two compared hydrogens of the methyl take the second and third place.
    OpenHandle two(Toluene(), {0, 1, 2, 7, 9});
    ASSERT_NE(two.handle, nullptr);
    const TOPSYM_RMS_UNIT& pair = UnitOf(two, 7);
    EXPECT_EQ(pair.node->List(0)[pair.item], 8);

    // Nitromethane with the carbon, the nitrogen and one oxygen.
    OpenHandle nitro(Nitromethane(), {0, 1, 2});
    ASSERT_NE(nitro.handle, nullptr);
    EXPECT_EQ(UnitOf(nitro, 2).targetSets, 2);
    EXPECT_EQ(nitro.handle->combinations, 2);

    // Only unsymmetric atoms compared, or no symmetry at all.
    OpenHandle plain(Toluene(), {0, 1, 4, 12});
    EXPECT_EQ(TOPSYM_RMS_HasSymmetry(plain.handle), 0);
    OpenHandle none(Bromochlorofluoromethane(), All(Bromochlorofluoromethane()));
    EXPECT_EQ(TOPSYM_RMS_HasSymmetry(none.handle), 0);
}

TEST(TopsymRms, SymmetryOfASetUpHandleAgreesWithTheUnitsOfItsComparedAtoms) {
    // Heavy atoms, hydrogens or every atom of molecules with pairs, triples,
    // mapping sets, factored terminal atoms and no symmetry at all.
    const MoleculeData* molecules[] = {
        &Water(),      &Methane(), &Toluene(), &Nitromethane(), &Ethanol(), &Isobutane(), &Bromochlorofluoromethane(),
        &TertButanol()};
    for (const MoleculeData* m : molecules) {
        for (int pick = 0; pick < 3; ++pick) {
            std::vector<std::int32_t> compared;
            for (std::int32_t a = 0; a < static_cast<std::int32_t>(m->atoms.size()); ++a) {
                const bool hydrogen = m->atoms[static_cast<std::size_t>(a)].element == 1;
                if (pick == 2 || hydrogen == (pick == 1)) compared.push_back(a);
            }
            if (compared.size() < 3) continue;
            for (bool factor : {false, true}) {
                SCOPED_TRACE(std::string(m->name) + " pick " + std::to_string(pick) + (factor ? " factored" : ""));
                OpenHandle open(*m, compared, factor);
                ASSERT_NE(open.handle, nullptr);
                std::int32_t expected = 0;
                for (std::int32_t a : compared) {
                    if (TOPSYM_UnitOfAtom(open.handle->analysis.get(), a) > 0) expected = 1;
                }
                EXPECT_EQ(TOPSYM_RMS_HasSymmetry(open.handle), expected);
            }
        }
    }
}

TEST(TopsymRms, MappingSetTargetSetsTileTheSet) {
    // Benzene with three adjacent carbons compared: 12 mappings, 6 places
    // for the three carbons' images (3 consecutive ring places, two ways).
    OpenHandle benzene(Benzene(), {0, 1, 2});
    ASSERT_NE(benzene.handle, nullptr);
    const TOPSYM_RMS_UNIT& ring = UnitOf(benzene, 0);
    EXPECT_EQ(ring.width, 12);
    EXPECT_EQ(ring.targetSets, 6);
    // Stepping by D stays in a class: equal target sets.
    const TOPSYM_NODE* set = ring.node;
    auto target = [&](std::int32_t a) {
        std::vector<std::int32_t> t;
        for (std::int32_t k : ring.comparedPositions) t.push_back(set->List(a)[k]);
        std::sort(t.begin(), t.end());
        return t;
    };
    for (std::int32_t a = 0; a < 12; ++a) EXPECT_EQ(target(a), target(a % 6)) << a;
    for (std::int32_t a = 1; a < 6; ++a) EXPECT_NE(target(a), target(0)) << a;
}

TEST(TopsymRms, OpenFailsForAtomsOutsideTheView) {
    Miravel::ConformerStructure s = Build(Water());
    Miravel::ConformerAccess view;
    view.Initialize(&s);
    EXPECT_EQ(TOPSYM_RMS_Open(&view, 3, {0, 1, 3}), nullptr);
    EXPECT_EQ(TOPSYM_RMS_Find(&view), nullptr);
    EXPECT_EQ(TOPSYM_RMS_Open(nullptr, 3, {0, 1, 2}), nullptr);
}

TEST(TopsymRms, FitNeedsCoordinates) {
    OpenHandle water(Water(), All(Water()));
    Miravel::CMatrix3x3 rotation;
    Miravel::CPoint3d translation;
    double rms = -1.0;
    EXPECT_EQ(TOPSYM_RMS_Fit(water.handle, rotation, translation, rms), 0);
    EXPECT_EQ(rms, -1.0);
}

TEST(TopsymRms, PrunedSearchFindsTheExhaustiveWalksCombination) {
    struct Case {
        const MoleculeData& (*molecule)();
        std::vector<std::int32_t> compared;
        bool factor = false;
    };
    const std::vector<Case> cases = {
        // Terminal atoms factored out: their units follow their parents.
        {Ethane, {}, true},
        {Benzene, {}, true},
        {Neopentane, {}, true},
        {Ethane, {0, 1, 2, 3, 4}, true},
        {Ethane, {0, 1, 2, 3}, true},
        {Benzene, {6, 7, 9}, true},
        {Toluene, {}},
        {Ethane, {}},
        {Benzene, {}},
        {Isobutane, {}},
        {Ethanol, {}},
        {Toluene, {0, 1, 2, 3, 4, 5, 6, 8}},
        {Benzene, {0, 1, 2, 6, 7}},
        {Nitromethane, {0, 1, 2}},
        {Isobutane, {0, 1, 2, 4, 5}},
        // Heavy atoms only: many mappings pair the same atoms.
        {Isobutane, {0, 1, 2, 3}},
        {Toluene, {0, 1, 2, 3, 4, 5, 6}},
        {Ethane, {0, 1, 2}},
        // Five CH2 pairs and a CH3: orientation bounds prune.
        {HexanolConformerA, {}},
    };
    Lcg rng(31);
    for (const Case& c : cases) {
        const MoleculeData& ref = c.molecule();
        SCOPED_TRACE(ref.name);
        const std::vector<Permutation> matchings = AllowedMatchings(ref);
        for (int trial = 0; trial < 6; ++trial) {
            // Small noise gives clear winners, large noise near ties.
            const double noise = trial < 3 ? 0.1 : 0.8;
            const MoleculeData moved =
                Perturbed(ref, matchings[static_cast<std::size_t>(trial * 5) % matchings.size()], noise, rng);
            OpenHandle h(ref, c.compared.empty() ? All(ref) : c.compared, c.factor);
            ASSERT_NE(h.handle, nullptr);
            h.SetCoordinates(ref, moved);
            Miravel::CMatrix3x3 u1, u2;
            Miravel::CPoint3d t1, t2;
            double rms1 = -1, rms2 = -2;
            ASSERT_EQ(TOPSYM_RMS_FitExhaustive(h.handle, u1, t1, rms1), 1);
            ASSERT_EQ(TOPSYM_RMS_Fit(h.handle, u2, t2, rms2), 1);
            EXPECT_EQ(rms1, rms2) << "trial " << trial;
            for (int i = 0; i < 3; ++i) {
                EXPECT_EQ(t1[i], t2[i]);
                for (int j = 0; j < 3; ++j) EXPECT_EQ(u1(i, j), u2(i, j));
            }
        }
    }
}

TEST(TopsymRms, TiesGoToTheFirstCombinationOfTheWalk) {
    // Every structure atom at one point: all combinations tie exactly.
    OpenHandle toluene(Toluene(), All(Toluene()));
    MoleculeData collapsed = Toluene();
    for (FixtureAtom& a : collapsed.atoms) a.x = a.y = a.z = 1.0;
    toluene.SetCoordinates(Toluene(), collapsed);
    Miravel::CMatrix3x3 u;
    Miravel::CPoint3d t;
    double rms = 0;
    ASSERT_EQ(TOPSYM_RMS_Fit(toluene.handle, u, t, rms), 1);
    for (const TOPSYM_RMS_UNIT* unit : toluene.handle->present) {
        EXPECT_EQ(unit->best.d, 0);
        EXPECT_EQ(unit->best.b, 0);
    }
}

TEST(TopsymRms, BoundMomentsGiveTheLeastSquaresOfProperRotations) {
    // Random sets against turned, shifted and noisy copies, mirror images,
    // a planar and a collinear set, and merged halves.
    Lcg rng(4);
    for (int trial = 0; trial < 40; ++trial) {
        const int n = 3 + trial % 9;
        std::vector<Vec> a(static_cast<std::size_t>(n)), b(static_cast<std::size_t>(n));
        for (int k = 0; k < n; ++k) {
            Vec p{3 * rng.Uniform(), 3 * rng.Uniform(), trial % 5 == 3 ? 0.0 : 3 * rng.Uniform()};
            if (trial % 7 == 6) p = {static_cast<double>(k), 0.0, 0.0};
            a[static_cast<std::size_t>(k)] = p;
            const double c = std::cos(0.1 * trial), s = std::sin(0.1 * trial);
            Vec q{c * p.x - s * p.y + 5, s * p.x + c * p.y - 1, p.z + 2};
            if (trial % 4 == 1) q.z = -q.z;  // a mirror image
            q.x += 0.3 * rng.Uniform();
            q.y += 0.3 * rng.Uniform();
            b[static_cast<std::size_t>(k)] = q;
        }
        TOPSYM_RMS_MOMENTS whole, first, second;
        for (int k = 0; k < n; ++k) {
            const Miravel::CPoint3d r(a[k].x, a[k].y, a[k].z), m(b[k].x, b[k].y, b[k].z);
            whole.Add(r, m);
            (k % 2 == 0 ? first : second).Add(r, m);
        }
        first += second;
        const double expected = n * std::pow(QuaternionRms(a, b), 2);
        // A bound: never above, and close (less close for collinear points,
        // where two singular values vanish).
        const double close = trial % 7 == 6 ? 1e-2 : 1e-5;
        EXPECT_NEAR(whole.LeastSquares(), expected, close * (1 + expected)) << "trial " << trial;
        EXPECT_NEAR(first.LeastSquares(), expected, close * (1 + expected)) << "trial " << trial;
        EXPECT_LE(whole.LeastSquares(), expected + 1e-10 * (1 + expected)) << "trial " << trial;
    }
    // Exact turned copies of nearly collinear sets: the two largest roots of
    // the key matrix lie close together, and the bound must still stay below
    // the least squares (here about 0), or the search would prune the exact
    // matching.
    for (int trial = 0; trial < 200; ++trial) {
        const int n = 2 + trial % 6;
        const double spread = std::pow(10.0, -2.0 - trial % 5);
        std::vector<Vec> a(static_cast<std::size_t>(n)), b(static_cast<std::size_t>(n));
        const double c = std::cos(0.37 * trial), s = std::sin(0.37 * trial);
        for (int k = 0; k < n; ++k) {
            const Vec p{0.8 * k + spread * rng.Uniform(), spread * rng.Uniform(), spread * rng.Uniform()};
            a[static_cast<std::size_t>(k)] = p;
            b[static_cast<std::size_t>(k)] = {c * p.x - s * p.z + 1, p.y - 2, s * p.x + c * p.z + 0.5};
        }
        TOPSYM_RMS_MOMENTS copies;
        for (int k = 0; k < n; ++k) copies.Add({a[k].x, a[k].y, a[k].z}, {b[k].x, b[k].y, b[k].z});
        const double expected = n * std::pow(QuaternionRms(a, b), 2);
        EXPECT_LE(copies.LeastSquares(), expected + 1e-10) << "trial " << trial;
    }
    // Weights count as repeated pairs.
    TOPSYM_RMS_MOMENTS repeated, weighted;
    const Miravel::CPoint3d p1(1, 2, 3), q1(0, 1, 1), p2(-1, 0, 2), q2(2, 2, 0), p3(0, 4, 1), q3(1, -1, 2);
    for (int k = 0; k < 3; ++k) repeated.Add(p1, q1);
    repeated.Add(p2, q2);
    repeated.Add(p3, q3);
    weighted.Add(p1, q1, 3.0);
    weighted.Add(p2, q2);
    weighted.Add(p3, q3);
    EXPECT_NEAR(repeated.LeastSquares(), weighted.LeastSquares(), 1e-12);
    TOPSYM_RMS_MOMENTS one;
    one.Add(p1, q1);
    EXPECT_EQ(one.LeastSquares(), 0.0);
}
