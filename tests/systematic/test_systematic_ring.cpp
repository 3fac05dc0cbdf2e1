#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <vector>

#include "RecordingClient.h"
#include "SystematicFixtures.h"
#include <velkor/CFindTorsions.h>

using Miravel::ConformerStructure;
using Velkor::CSearchSystematic;
using VelkorTest::ClientCall;
using VelkorTest::RecordingClient;
using VelkorTest::SystematicProbe;

namespace {

using Combination = std::array<int, 3>;

// Chair cyclohexane opened at C6-C1: the search must report exactly the
// combinations of its three ring torsions that bring the ring back within
// the tolerances, which the test finds by setting every combination itself.
class SystematicRing : public ::testing::Test {
protected:
    static constexpr double distanceTolerance = 0.25;
    static constexpr double angleTolerance = 40.0;

    void SetUp() override {
        search.SetClient(&client);
        search.GetProperties()->SetInteger(CSearchSystematic::PropAnchorAtom, 1);
        search.SetReferenceStructure(ring.s);
        search.AddRingClosure(ring.closureBond, ring.implicit1, ring.implicit2, distanceTolerance, angleTolerance);
        for (int k = 0; k < 3; ++k) grids[k] = search.Grid(ring.links[k]);
    }

    // The combination a conformer stands for, from its own torsion angles.
    Combination CombinationOf(const std::vector<Miravel::CPoint3d>& p) const {
        Combination c{};
        for (int k = 0; k < 3; ++k) {
            const int a = k;  // atoms a+1 .. a+4, zero-based here
            c[static_cast<std::size_t>(k)] =
                VelkorTest::NearestIndex(grids[k], Miravel::Torsion(p[a], p[a + 1], p[a + 2], p[a + 3]));
        }
        return c;
    }

    VelkorTest::ClosableCyclohexane ring{30.0};
    SystematicProbe search;
    RecordingClient client;
    std::vector<double> grids[3];
};

TEST_F(SystematicRing, ClosureIsTestedAtTheDeepestLevelThatMovesItsBond) {
    search.Search();
    ASSERT_EQ(search.levels.size(), 3u);
    EXPECT_EQ(search.levels[0].ringClosure, -1);
    EXPECT_EQ(search.levels[1].ringClosure, -1);
    EXPECT_EQ(search.levels[2].ringClosure, 0);
    // The closure bond runs from C6 to C1.
    EXPECT_EQ(search.ringClosures[0]->GetFragment1(), search.atomFragments.at(search.Access().GetAtom(6)));
    EXPECT_EQ(search.ringClosures[0]->GetFragment2(), search.atomFragments.at(search.Access().GetAtom(1)));
}

TEST_F(SystematicRing, ReportsExactlyTheCombinationsThatCloseTheRing) {
    search.Search();
    std::vector<Combination> reported;
    for (const auto& positions : client.ConformerPositions()) reported.push_back(CombinationOf(positions));
    // Depth first: the reported combinations come in increasing order.
    for (std::size_t i = 1; i < reported.size(); ++i) EXPECT_LT(reported[i - 1], reported[i]);

    const ConformerStructure& reference = ring.s;
    const double length = reference.GetAtom(1)->Coord().Distance(reference.GetAtom(6)->Coord());
    const double implicit[2] = {VelkorTest::TorsionOf(reference, 6, 1, 2, 3),
                                VelkorTest::TorsionOf(reference, 4, 5, 6, 1)};
    const VelkorTest::TorsionSetter setter(reference, {{6, 1}});
    std::set<Combination> closing;
    std::set<Combination> uncertain;  // within rounding of a bound
    for (int i = 0; i < 12; ++i) {
        for (int j = 0; j < 12; ++j) {
            for (int k = 0; k < 12; ++k) {
                ConformerStructure s(reference);
                const int index[3] = {i, j, k};
                for (int t = 0; t < 3; ++t)
                    setter.Set(s, t + 1, t + 2, t + 3, t + 4, grids[t][static_cast<std::size_t>(index[t])]);
                const double d = s.GetAtom(1)->Coord().Distance(s.GetAtom(6)->Coord()) - length;
                const double a1 = VelkorTest::AngleDifference(VelkorTest::TorsionOf(s, 6, 1, 2, 3), implicit[0]);
                const double a2 = VelkorTest::AngleDifference(VelkorTest::TorsionOf(s, 4, 5, 6, 1), implicit[1]);
                const double margin = std::min(
                    {distanceTolerance - std::fabs(d), angleTolerance - std::fabs(a1), angleTolerance - std::fabs(a2)});
                if (std::fabs(margin) < 1e-6)
                    uncertain.insert({i, j, k});
                else if (margin > 0)
                    closing.insert({i, j, k});
            }
        }
    }
    ASSERT_TRUE(uncertain.empty());
    EXPECT_EQ(std::set<Combination>(reported.begin(), reported.end()), closing);
    EXPECT_EQ(reported.size(), closing.size());
    EXPECT_TRUE(closing.count({0, 0, 0}));  // the reference chair itself
    EXPECT_GT(closing.size(), 1u);
    EXPECT_LT(closing.size(), 12u * 12u * 12u / 4u);

    // Every reported ring is closed within the bounds, bond length included.
    for (const auto& p : client.ConformerPositions()) {
        EXPECT_NEAR(p[0].Distance(p[5]), length, distanceTolerance + 1e-9);
    }
    EXPECT_EQ(client.CallsOf(ClientCall::ReportMessage)[0].text, "1728 conformers are sterically allowed.");
}

TEST_F(SystematicRing, ClosureAddedAfterThePreparationChangesNothing) {
    search.Search();
    const int before = client.Count(ClientCall::AddConformer);
    // Bounds so tight that it would reject everything if it were tested.
    search.AddRingClosure(ring.closureBond, ring.implicit1, ring.implicit2, 0.0, 0.0);
    client.Clear();
    search.Search();
    EXPECT_EQ(client.Count(ClientCall::AddConformer), before);
    EXPECT_EQ(client.Count(ClientCall::ReportMessage), 0);
}

TEST_F(SystematicRing, TwoClosuresOnOneLevelTestOnlyTheLater) {
    // The first closure rejects everything; the second replaces it at level 2.
    search.SetReferenceStructure(ring.s);
    search.AddRingClosure(ring.closureBond, ring.implicit1, ring.implicit2, -1.0, 0.0);
    search.AddRingClosure(ring.closureBond, ring.implicit1, ring.implicit2, distanceTolerance, angleTolerance);
    search.Search();
    EXPECT_EQ(search.levels[2].ringClosure, 1);
    EXPECT_GT(client.Count(ClientCall::AddConformer), 0);
}

TEST_F(SystematicRing, LevelZeroRejectingEveryValueEndsTheRunAtOnce) {
    // Only one ring torsion varies, and its grid misses the reference angle,
    // so the closure (now at level 0) fails for every value.
    ConformerStructure s = ring.s;
    std::vector<Miravel::ConformerTorsion>& torsions = s.Torsions();
    torsions.erase(std::remove_if(torsions.begin(), torsions.end(),
                                  [&](const Miravel::ConformerTorsion& t) {
                                      return t.Id() == ring.links[1] || t.Id() == ring.links[2];
                                  }),
                   torsions.end());
    s.GetTorsion(ring.links[0])->MinTorsion(s.GetTorsion(ring.links[0])->MinTorsion() + 15.0);
    s.GetTorsion(ring.links[0])->MaxTorsion(s.GetTorsion(ring.links[0])->MaxTorsion() + 15.0);
    // A chain on C4 gives a second level below it.
    const int x = s.GetNextId();
    s.AddAtom(x, 6, s.GetAtom(4)->Coord() + Miravel::CPoint3d(0.0, 0.0, 1.5));
    s.AddAtom(x + 1, 6, s.GetAtom(4)->Coord() + Miravel::CPoint3d(1.0, 0.0, 2.5));
    s.AddBond(4, x);
    s.AddBond(x, x + 1);
    s.AddTorsion(3, 4, x, x + 1);

    search.SetReferenceStructure(s);
    search.AddRingClosure(ring.closureBond, ring.implicit1, ring.implicit2, 0.01, 1.0);
    client.Clear();
    search.Search();
    ASSERT_EQ(search.levels.size(), 2u);
    EXPECT_EQ(search.levels[0].ringClosure, 0);
    EXPECT_EQ(client.Trace(), "MPS");
    const auto progress = client.CallsOf(ClientCall::UpdateProgress);
    EXPECT_EQ(progress[0].done, 1);
    EXPECT_EQ(progress[0].total, 12 * 12);
    EXPECT_EQ(search.levels[1].valueCount, 0);  // never entered
}

TEST_F(SystematicRing, ClosureBondIsNeverScreenedAsAClash) {
    // C6-C1 is 1.53 long: as a van der Waals pair at factor 0.5 (1.70) it
    // would reject every ring.
    search.GetProperties()->SetDouble(CSearchSystematic::PropScaleVdw, 0.5);
    search.Search();
    EXPECT_GT(client.Count(ClientCall::AddConformer), 0);
    const Miravel::AtomRef* c1 = search.Access().GetAtom(1);
    const Miravel::AtomRef* c6 = search.Access().GetAtom(6);
    std::size_t pairs = 0;
    for (const auto& list : search.screening->LevelPairs()) {
        pairs += list.size();
        for (const Velkor::CScreenAtomPair& pair : list) {
            EXPECT_FALSE((pair.Atom1() == c1 && pair.Atom2() == c6) || (pair.Atom1() == c6 && pair.Atom2() == c1));
        }
    }
    EXPECT_GT(pairs, 0u);
}

TEST_F(SystematicRing, ConformersCarryTheirMeasuredAngles) {
    // The closure measures its implicit torsions as it tests them.
    client.recordPositions = false;
    client.optimizedAnswer = [](const ConformerStructure& s, int) -> const ConformerStructure* {
        VelkorTest::ExpectTorsionAnglesMeasured(s);
        return nullptr;
    };
    search.Search();
    EXPECT_GT(client.Count(ClientCall::AddConformer), 1);
}

// The usual request of a host: torsions from the torsion finder (ring bonds
// included), a closure with bounds from the reference geometry, a screen.
TEST(SystematicRingWithFoundTorsions, ChairIsFoundAgain) {
    ConformerStructure s = VelkorTest::Cyclohexane();
    Velkor::CFindTorsions finder;
    finder.GetProperties()->SetBoolean(Velkor::CFindTorsions::PropIncludeBondsInRings, true);
    finder.FindTorsions(s);
    s.CalculateTorsionAngles();
    auto torsionAbout = [&](int a, int b) {
        for (const Miravel::ConformerTorsion& t : s.Torsions()) {
            if ((t.Atom2() == a && t.Atom3() == b) || (t.Atom2() == b && t.Atom3() == a)) return t.Id();
        }
        return -1;
    };
    for (Miravel::ConformerTorsion& t : s.Torsions()) {
        // Grids that start at the reference angle, so that the chair is on them.
        t.MinTorsion(t.CurrentTorsion());
        t.MaxTorsion(t.CurrentTorsion() + 360.0);
        t.StepTorsion(15.0);
    }
    int closureBond = -1;
    for (const Miravel::ConformerBond& bond : s.Bonds()) {
        if (bond.Atom1() == 6 && bond.Atom2() == 1) closureBond = bond.Id();
    }
    ASSERT_EQ(s.Torsions().size(), 6u);

    SystematicProbe search;
    RecordingClient client;
    search.SetClient(&client);
    search.GetProperties()->SetDouble(CSearchSystematic::PropScaleVdw, 0.5);
    search.GetProperties()->SetDouble(CSearchSystematic::PropScaleVicinal, 0.5);
    search.SetReferenceStructure(s);
    search.AddRingClosure(closureBond, torsionAbout(1, 2), torsionAbout(5, 6), 0.05, 10.0);
    search.Search();
    EXPECT_EQ(search.levels.size(), 3u);  // the torsion on the closure bond is no link
    ASSERT_GT(client.Count(ClientCall::AddConformer), 0);
    // The reference chair is among the conformers.
    const auto reference = VelkorTest::PositionsOf(s);
    bool found = false;
    for (const auto& p : client.ConformerPositions()) {
        double worst = 0.0;
        for (int i = 0; i < 6; ++i) {
            for (int j = i + 1; j < 6; ++j) {
                worst = std::max(worst, std::fabs(p[i].Distance(p[j]) - reference[i].Distance(reference[j])));
            }
        }
        if (worst < 1e-6) found = true;
        EXPECT_NEAR(p[0].Distance(p[5]), reference[0].Distance(reference[5]), 0.05 + 1e-9);
    }
    EXPECT_TRUE(found);
}

}  // namespace
