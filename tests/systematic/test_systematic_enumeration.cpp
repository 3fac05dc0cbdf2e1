/*
 * The order, number and geometry of the conformers a search hands to its client are pinned down
 * here, together with its progress reports and stop polls. Most tests use a five-carbon chain
 * whose two step sizes set the number of combinations; the recording client logs every call and
 * can answer with a structure, an energy or a stop. The trace spells the calls as letters: M for a
 * message, A for a conformer, O for an optimisation, P for progress and S for a stop poll. Tests
 * that search more than once rely on the search keeping its preparation, positions and conformer
 * count between runs.
 */
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "RecordingClient.h"
#include "SystematicFixtures.h"

using Miravel::ConformerStructure;
using Miravel::CPoint3d;
using Velkor::CSearchSystematic;
using VelkorTest::ClientCall;
using VelkorTest::RecordingClient;
using VelkorTest::SystematicProbe;

namespace {

// Five carbons: torsion A (1-2-3-4) and torsion B (2-3-4-5), anchored at
// atom 1 so that A is level 0 and B level 1.
class ChainSearch : public ::testing::Test {
protected:
    // The steps set the grid sizes: 120 and 180 degrees give 3 x 2 = 6 combinations. Tests may
    // still change properties after this call, because the search reads them when it starts.
    void Configure(double stepA, double stepB) {
        molecule = VelkorTest::SteppedAlkane(5, {stepA, stepB});
        search.SetClient(&client);
        search.GetProperties()->SetInteger(CSearchSystematic::PropAnchorAtom, 1);
        search.SetReferenceStructure(molecule);
    }
    static double Angle(const std::vector<CPoint3d>& p, int a, int b, int c, int d) {
        // Positions are stored from index 0 while atom ids start at 1.
        return Miravel::Torsion(p[a - 1], p[b - 1], p[c - 1], p[d - 1]);
    }
    std::vector<std::pair<int, int>> Progress() const {
        std::vector<std::pair<int, int>> out;
        for (const auto& call : client.CallsOf(ClientCall::UpdateProgress)) out.emplace_back(call.done, call.total);
        return out;
    }

    ConformerStructure molecule;
    SystematicProbe search;
    RecordingClient client;
};

TEST_F(ChainSearch, VisitsCombinationsDepthFirstWithLevelZeroSlowest) {
    Configure(120.0, 180.0);
    std::vector<std::pair<double, double>> stored;  // current torsions when each conformer is handed over
    // The answer is asked for at each conformer, which makes it a place to read the torsion values
    // stored in the structure at that moment. Returning null means that the host offers no
    // structure of its own.
    client.optimizedAnswer = [&](const ConformerStructure& s, int) -> const ConformerStructure* {
        stored.emplace_back(s.Torsions()[0].CurrentTorsion(), s.Torsions()[1].CurrentTorsion());
        return nullptr;
    };
    search.Search();

    ASSERT_EQ(search.levels.size(), 2u);
    EXPECT_EQ(search.LevelTorsion(0), molecule.Torsions()[0].Id());
    EXPECT_EQ(client.Trace(), "MAAAAAAPS");
    EXPECT_EQ(client.CallsOf(ClientCall::ReportMessage)[0].text, "6 conformers are sterically allowed.");
    // With fewer than 100 conformers, the report at the end of the run is the only one.
    EXPECT_EQ(Progress(), (std::vector<std::pair<int, int>>{{6, 6}}));

    // The grid values of the first torsion are 0, 120 and 240 degrees, the last one measured as
    // -120. The second torsion runs through its two values before the first one moves on.
    const double expected[6][2] = {{0, 0}, {0, 180}, {120, 0}, {120, 180}, {-120, 0}, {-120, 180}};
    const auto conformers = client.CallsOf(ClientCall::AddConformer);
    ASSERT_EQ(conformers.size(), 6u);
    for (std::size_t k = 0; k < 6; ++k) {
        const auto& call = conformers[k];
        EXPECT_TRUE(call.optimizedWasNull);
        EXPECT_FALSE(call.hasEnergy);
        EXPECT_EQ(call.flags, 0);
        EXPECT_EQ(call.structure, &search.structure);
        // The difference is taken on the circle, since 180 and -180 are the same angle and
        // rounding may yield either.
        EXPECT_NEAR(VelkorTest::AngleDifference(Angle(call.positions, 1, 2, 3, 4), expected[k][0]), 0.0, 1e-9) << k;
        EXPECT_NEAR(VelkorTest::AngleDifference(Angle(call.positions, 2, 3, 4, 5), expected[k][1]), 0.0, 1e-9) << k;
        EXPECT_NEAR(VelkorTest::AngleDifference(stored[k].first, expected[k][0]), 0.0, 1e-9) << k;
        EXPECT_NEAR(VelkorTest::AngleDifference(stored[k].second, expected[k][1]), 0.0, 1e-9) << k;
    }
    EXPECT_EQ(search.levels[0].valueCount, 3);
    EXPECT_EQ(search.levels[1].valueIndex, 1);
}

TEST_F(ChainSearch, ProgressAndStopEveryHundredthConformer) {
    Configure(36.0, 14.4);  // 10 x 25 = 250
    client.recordPositions = false;
    search.Search();
    EXPECT_EQ(client.Count(ClientCall::AddConformer), 250);
    // Reports come after conformers 100 and 200, and one more closes the run.
    EXPECT_EQ(Progress(), (std::vector<std::pair<int, int>>{{100, 250}, {200, 250}, {250, 250}}));
    EXPECT_EQ(client.Count(ClientCall::StopRequested), 3);
    // Each progress report is followed by its stop poll.
    const std::string trace = client.Trace();
    EXPECT_EQ(trace.substr(trace.size() - 2), "PS");
    // The message takes position 0 and the first hundred conformers positions 1 to 100, so the
    // first report and its poll stand at 101 and 102.
    EXPECT_EQ(trace.substr(1 + 100, 2), "PS");
}

TEST_F(ChainSearch, ConformerCountRunsOnAcrossRunsAndReferenceStructures) {
    Configure(72.0, 36.0);  // 5 x 10 = 50
    client.recordPositions = false;
    auto runAndCountProgress = [&] {
        client.Clear();
        search.Search();
        return Progress();
    };
    EXPECT_EQ(runAndCountProgress(), (std::vector<std::pair<int, int>>{{50, 50}}));
    // The hundredth conformer is counted over the lifetime of the search, while the reported
    // number belongs to the run. The second run brings the total from 50 to 100, so its last
    // conformer triggers a report of 50 of 50, and the closing report repeats it.
    EXPECT_EQ(runAndCountProgress(), (std::vector<std::pair<int, int>>{{50, 50}, {50, 50}}));
    EXPECT_EQ(client.Trace().find('P'), 50u);  // right after the 50th conformer, no message this time
    search.SetReferenceStructure(molecule);
    // The total goes from 100 to 150 in this run, so only the closing report appears. Had the new
    // reference structure reset the count, the next run would still look the same; the total of
    // 200 at the end settles it.
    EXPECT_EQ(runAndCountProgress(), (std::vector<std::pair<int, int>>{{50, 50}}));
    EXPECT_EQ(client.Trace()[0], 'M');
    EXPECT_EQ(runAndCountProgress(), (std::vector<std::pair<int, int>>{{50, 50}, {50, 50}}));
    EXPECT_EQ(search.reportedConformers, 200);
}

TEST_F(ChainSearch, StopEndsTheRunWithOneLastProgressReport) {
    Configure(36.0, 14.4);
    client.StopFromPoll(1);
    search.Search();
    EXPECT_EQ(client.Count(ClientCall::AddConformer), 100);
    // The first poll comes after 100 conformers and already answers stop. The closing report then
    // repeats the 100 conformers reached, not the 250 planned.
    EXPECT_EQ(Progress(), (std::vector<std::pair<int, int>>{{100, 250}, {100, 250}}));
    const std::string trace = client.Trace();
    EXPECT_EQ(trace.substr(trace.size() - 5), "APSPS");
    // Nothing was rotated after the stop.
    const auto last = client.CallsOf(ClientCall::AddConformer).back().positions;
    // Exact equality is intended: even a rotation there and back would leave rounding in the
    // coordinates.
    EXPECT_EQ(VelkorTest::PositionsOf(search.structure), last);

    // The next run starts again from the first combination.
    const auto first = client.CallsOf(ClientCall::AddConformer).front().positions;
    client.Clear();
    client.stopAnswer = nullptr;
    search.Search();
    EXPECT_EQ(client.Count(ClientCall::AddConformer), 250);
    const auto again = client.CallsOf(ClientCall::AddConformer).front().positions;
    // The first combination is now reached from the position where the stopped run ended, so it
    // agrees only to rounding.
    for (std::size_t i = 0; i < first.size(); ++i) EXPECT_NEAR(first[i].Distance(again[i]), 0.0, 1e-9);
}

TEST_F(ChainSearch, PerturbOptimizedConformerContinuesFromTheHostsStructure) {
    Configure(120.0, 180.0);
    search.GetProperties()->SetEnum(CSearchSystematic::PropPerturb, CSearchSystematic::PerturbOptimizedConformer);
    // The search receives pointers to these elements. A deque keeps its elements in place when it
    // grows at the end, whereas a vector could move them and leave earlier pointers dangling.
    std::deque<ConformerStructure> handedBack;
    client.optimizedAnswer = [&](const ConformerStructure& s, int) -> const ConformerStructure* {
        handedBack.push_back(s);
        // A pure shift leaves all torsion angles alone, so any change of atom 1 shows which
        // positions the search went on from.
        handedBack.back().Transform(Miravel::CMatrix3x3::Identity(), CPoint3d(10.0, 0.0, 0.0));
        return &handedBack.back();
    };
    search.Search();
    EXPECT_EQ(client.Count(ClientCall::OptimizeStructure), 0);
    const auto conformers = client.ConformerPositions();
    ASSERT_EQ(conformers.size(), 6u);
    // Atom 1 lies in the anchor: only the copied positions move it.
    for (std::size_t k = 1; k < conformers.size(); ++k) {
        EXPECT_NEAR(conformers[k][0].x - conformers[k - 1][0].x, 10.0, 1e-9) << k;
    }
    // The last structure handed back is taken over too, although no conformer follows it.
    EXPECT_NEAR(search.structure.GetAtom(1)->Coord().x - conformers[5][0].x, 10.0, 1e-9);
}

TEST_F(ChainSearch, PerturbOptimizedConformerAsksForAnOptimisationWithoutOne) {
    Configure(120.0, 180.0);
    search.GetProperties()->SetEnum(CSearchSystematic::PropPerturb, CSearchSystematic::PerturbOptimizedConformer);
    // No optimised structure is offered in this test, so the search has to ask for an optimisation
    // of its own structure after each conformer. The shift made in place has to be present in the
    // next one.
    client.optimizeAnswer = [](ConformerStructure& s, int) {
        s.Transform(Miravel::CMatrix3x3::Identity(), CPoint3d(0.0, 1.0, 0.0));
        return -5.0;
    };
    search.Search();
    EXPECT_EQ(client.Trace(), "MAOAOAOAOAOAOPS");
    const auto optimizations = client.CallsOf(ClientCall::OptimizeStructure);
    EXPECT_EQ(optimizations[0].structure, &search.structure);
    const auto conformers = client.ConformerPositions();
    EXPECT_NEAR(conformers[1][0].y - conformers[0][0].y, 1.0, 1e-9);
}

TEST_F(ChainSearch, PerturbReferenceIgnoresTheHostsStructure) {
    Configure(120.0, 180.0);
    ConformerStructure elsewhere(molecule);
    elsewhere.Transform(Miravel::CMatrix3x3::Identity(), CPoint3d(10.0, 0.0, 0.0));
    client.optimizedAnswer = [&](const ConformerStructure&, int) { return &elsewhere; };
    search.Search();
    EXPECT_EQ(client.Count(ClientCall::OptimizeStructure), 0);
    for (const auto& positions : client.ConformerPositions()) {
        // Atom 1 belongs to the anchor and is not rotated, so its coordinates have to match bit
        // for bit; taking over the shifted structure would move it by 10.
        EXPECT_EQ(positions[0], molecule.GetAtom(1)->Coord());
    }
}

TEST_F(ChainSearch, SecondSearchRepeatsTheConformersWithoutPreparing) {
    Configure(120.0, 180.0);
    search.Search();
    const auto first = client.ConformerPositions();
    client.Clear();
    search.Search();
    EXPECT_EQ(client.Trace(), "AAAAAAPS");
    const auto second = client.ConformerPositions();
    ASSERT_EQ(second.size(), first.size());
    for (std::size_t k = 0; k < first.size(); ++k) {
        for (std::size_t i = 0; i < first[k].size(); ++i) EXPECT_NEAR(first[k][i].Distance(second[k][i]), 0.0, 1e-9);
    }
}

TEST_F(ChainSearch, EmptiedGridMeansNoConformerAndProgressOfOne) {
    Configure(120.0, 180.0);
    // With a huge vicinal factor every pair three bonds apart across a
    // rotated bond collides, whatever the angle.
    search.GetProperties()->SetDouble(CSearchSystematic::PropScaleVicinal, 10.0);
    search.Search();
    EXPECT_EQ(client.Trace(), "MPS");
    EXPECT_EQ(client.CallsOf(ClientCall::ReportMessage)[0].text, "0 conformers are sterically allowed.");
    // Nothing was reported, yet the closing report says 1 of 0, and its stop poll still follows.
    EXPECT_EQ(Progress(), (std::vector<std::pair<int, int>>{{1, 0}}));
    EXPECT_EQ(search.estimatedConformers, 0);
}

TEST(SystematicTorsionAngles, EveryConformerCarriesItsMeasuredAngles) {
    // Octane anchored in the middle: levels on both sides of the anchor, so
    // consecutive conformers differ at any depth; then the host moves atoms.
    for (int mode : {CSearchSystematic::PerturbReference, CSearchSystematic::PerturbOptimizedConformer}) {
        SystematicProbe search;
        RecordingClient client;
        client.recordPositions = false;
        search.SetClient(&client);
        search.GetProperties()->SetEnum(CSearchSystematic::PropPerturb, mode);
        search.GetProperties()->SetDouble(CSearchSystematic::PropScaleVdw, 0.4);
        // The five steps give 3 x 4 x 3 x 2 x 3 = 216 combinations before screening, enough to
        // leave well over a hundred checks after two runs.
        search.SetReferenceStructure(VelkorTest::SteppedAlkane(8, {120.0, 90.0, 120.0, 180.0, 120.0}));
        int checked = 0;
        client.optimizedAnswer = [&](const ConformerStructure& s, int) -> const ConformerStructure* {
            VelkorTest::ExpectTorsionAnglesMeasured(s);
            ++checked;
            return nullptr;
        };
        client.optimizeAnswer = [](ConformerStructure& s, int n) {
            // Moving a single atom changes the angles of the torsions it takes part in, so stored
            // angles that were merely set from the grid would no longer agree with the measured
            // ones.
            s.GetAtom(1)->Coord().x += 0.01 * n;
            return 0.0;
        };
        search.Search();
        // The second run starts from the final geometry of the first, where the stored angles have
        // to be right as well.
        search.Search();
        EXPECT_GT(checked, 100) << mode;
        EXPECT_EQ(checked, client.Count(ClientCall::AddConformer));
    }
}

}  // namespace
