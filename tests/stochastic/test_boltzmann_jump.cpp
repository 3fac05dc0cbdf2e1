#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "PropertyChecks.h"
#include "RecordingClient.h"
#include "StochasticFixtures.h"
#include <velkor/CException.h>
#include <velkor/CRandom.h>
#include <velkor/CSearchBoltzmannJump.h>

using Velkor::CRandom;
using Velkor::CSearchBoltzmannJump;
using namespace VelkorTest;

namespace {

using Search = CSearchBoltzmannJump;

struct Settings {
    int jumps = 3;
    int steps = 50;
    double window = 10.0;
    bool adjust = false;
    double ratePercent = 50.0;
    double temperature = 5000.0;
    int seed = 1;
};

void Configure(Search& search, const Settings& s) {
    Properties::IProperties* p = search.GetProperties();
    p->SetInteger(Search::PropNumConformers, s.jumps);
    p->SetInteger(Search::PropPerturbationsPerJump, s.steps);
    p->SetDouble(Search::PropTorsionAngleWindow, s.window);
    p->SetBoolean(Search::PropAdjustTAW, s.adjust);
    p->SetDouble(Search::PropTorsionAngleWindowPercent, s.ratePercent);
    p->SetDouble(Search::PropTemperature, s.temperature);
    p->SetInteger(Search::PropRandomSeed, s.seed);
}

// Runs a search of `structure` with the settings and the client's answers.
void RunSearch(Search& search, RecordingClient& client, const Settings& s,
               const ConformerStructure& structure = Alkane(6)) {
    search.SetClient(&client);
    Configure(search, s);
    search.SetReferenceStructure(structure);
    search.Search();
}

std::string Repeat(char c, int n) { return std::string(static_cast<std::size_t>(n), c); }

// Exposes the window rescaling.
class RescaleProbe : public Search {
public:
    double Rescale(double window, double ratePercent, int accepted, int total) {
        GetProperties()->SetDouble(PropTorsionAngleWindow, window);
        GetProperties()->SetDouble(PropTorsionAngleWindowPercent, ratePercent);
        UpdateFromProperties();
        RescaleTorsionAngleWindow(accepted, total);
        return CurrentTorsionAngleWindow();
    }
};

}  // namespace

TEST(BoltzmannJump, PublishesItsPropertiesInOrder) {
    using Properties::PropertyType;
    Search search;
    VelkorTest::ExpectPublishedProperties(
        search, {
                    {&Search::PropNumConformers, "number of conformers", PropertyType::Integer, 100},
                    {&Search::PropAdjustTAW, "adjust torsion angle window", PropertyType::Boolean, 1},
                    {&Search::PropTorsionAngleWindow, "torsion angle window", PropertyType::Double, 10.0},
                    {&Search::PropTorsionAngleWindowPercent, "torsion angle window acceptance rate",
                     PropertyType::Double, 50.0},
                    {&Search::PropPerturbationsPerJump, "perturbations per jump", PropertyType::Integer, 50},
                    {&Search::PropTemperature, "temperature", PropertyType::Double, 5000.0},
                    {&Search::PropRandomSeed, "random seed", PropertyType::Integer, -1},
                });
    EXPECT_EQ(search.CurrentTorsionAngleWindow(), 10.0);
}

TEST(BoltzmannJump, PollsForStopEveryHundredStepsOfTheRun) {
    const std::string E50 = Repeat('E', 50), E30 = Repeat('E', 30);
    const struct {
        int jumps;
        int steps;
        int stopFromPoll;  // 0: never
        std::string trace;
    } cases[] = {
        // The first poll follows the 100th step: the last of the second jump.
        {3, 50, 0, "O" + E50 + "AP" + E50 + "SAP" + E50 + "AP"},
        {3, 50, 1, "O" + E50 + "AP" + E50 + "SAP"},
        // With 30 steps it falls on the 10th step of the fourth jump, which
        // ends there, is reported, and ends the run.
        {5, 30, 1, "O" + E30 + "AP" + E30 + "AP" + E30 + "AP" + Repeat('E', 10) + "SAP"},
        {5, 30, 2,
         "O" + E30 + "AP" + E30 + "AP" + E30 + "AP" + Repeat('E', 10) + "S" + Repeat('E', 20) + "AP" + E30 + "AP"},
        // Steps count across jumps.
        {8, 40, 2,
         "O" + Repeat('E', 40) + "AP" + Repeat('E', 40) + "AP" + Repeat('E', 20) + "S" + Repeat('E', 20) + "AP" +
             Repeat('E', 40) + "AP" + Repeat('E', 40) + "SAP"},
        {0, 50, 0, "O"},
        {2, 0, 0, "OAPAP"},
    };
    for (const auto& c : cases) {
        Search search;
        RecordingClient client;
        if (c.stopFromPoll > 0) client.StopFromPoll(c.stopFromPoll);
        Settings s;
        s.jumps = c.jumps;
        s.steps = c.steps;
        s.adjust = true;
        RunSearch(search, client, s);
        EXPECT_EQ(client.Trace(), c.trace) << c.jumps << " x " << c.steps;
        int jump = 0;
        for (const RecordedCall& call : client.CallsOf(ClientCall::UpdateProgress)) {
            EXPECT_EQ(call.done, ++jump);
            EXPECT_EQ(call.total, c.jumps);
        }
    }
}

TEST(BoltzmannJump, MetropolisCriterionWithItsConstant) {
    // One torsion and one step per jump: each step draws the offset, and an
    // uphill step then the number compared with exp(-d / kT). The energies
    // are set from those numbers to fall just inside or just outside the
    // criterion for k = 0.0019878; with 0.0019872 the first would be rejected.
    const double T = 300.0, window = 120.0;
    const double k = 0.0019878, kWrong = 0.0019872;
    CRandom draws;
    draws.SetSeed(5);
    std::vector<double> offsets, energies;
    std::vector<bool> acceptedExpected;
    double current = 0.0;
    auto uphill = [&](bool accept) {
        offsets.push_back((draws.Next() - 0.5) * window);
        const double minusLogU = -std::log(draws.Next());
        // exp(-d / kT) = u exactly at d = kT * minusLogU.
        const double d = accept ? minusLogU * T * (k + kWrong) / 2 : minusLogU * T * k * 1.001;
        energies.push_back(current + d);
        acceptedExpected.push_back(accept);
        if (accept) current += d;
    };
    // A step that is not uphill draws no number for the criterion.
    auto downhill = [&](double d) {
        offsets.push_back((draws.Next() - 0.5) * window);
        energies.push_back(current + d);
        acceptedExpected.push_back(true);
        current += d;
    };
    uphill(true);
    uphill(false);
    downhill(-2.0);
    downhill(0.0);  // equal energy: accepted as downhill
    uphill(false);
    uphill(true);

    Search search;
    RecordingClient client;
    client.optimizeAnswer = [](ConformerStructure&, int) { return 0.0; };
    client.energyAnswer = [&](const ConformerStructure&, int n) { return energies[static_cast<std::size_t>(n - 1)]; };
    Settings s;
    s.jumps = static_cast<int>(energies.size());
    s.steps = 1;
    s.window = window;
    s.temperature = T;
    s.seed = 5;
    const ConformerStructure butane = Butane();
    RunSearch(search, client, s, butane);

    const std::vector<RecordedCall> tried = client.CallsOf(ClientCall::CalculateEnergy);
    const std::vector<RecordedCall> reported = client.CallsOf(ClientCall::AddConformer);
    ASSERT_EQ(reported.size(), energies.size());
    std::vector<CPoint3d> state = client.CallsOf(ClientCall::OptimizeStructure)[0].positions;
    double energy = 0.0;
    const Miravel::ConformerTorsion& torsion = butane.Torsions()[0];
    for (std::size_t i = 0; i < energies.size(); ++i) {
        // Each trial is the accepted state turned by that step's offset.
        const double expected = Dihedral(state, butane, torsion) + offsets[i];
        EXPECT_NEAR(AngleChange(expected, Dihedral(tried[i].positions, butane, torsion)), 0.0, 1e-7) << "step " << i;
        if (acceptedExpected[i]) {
            state = tried[i].positions;
            energy = energies[i];
        }
        // The jump reports the accepted state with its energy.
        EXPECT_LT(MaxDistance(reported[i].positions, state), 1e-12) << "step " << i;
        ASSERT_TRUE(reported[i].hasEnergy);
        EXPECT_EQ(reported[i].energy, energy) << "step " << i;
        EXPECT_TRUE(reported[i].optimizedWasNull);
        EXPECT_EQ(reported[i].flags, 0);
    }
}

TEST(BoltzmannJump, AtZeroKelvinEveryUphillStepIsRejected) {
    Search search;
    RecordingClient client;
    client.optimizeAnswer = [](ConformerStructure&, int) { return 1.0; };
    client.energyAnswer = [](const ConformerStructure&, int) { return 1.0 + 1e-9; };
    Settings s;
    s.temperature = 0.0;
    s.steps = 20;
    s.window = 90.0;
    const ConformerStructure start = Alkane(6);
    RunSearch(search, client, s, start);
    for (const RecordedCall& call : client.CallsOf(ClientCall::AddConformer)) {
        EXPECT_LT(MaxDistance(call.positions, PositionsOf(start)), 1e-9);
        EXPECT_EQ(call.energy, 1.0);
    }
}

TEST(BoltzmannJump, TheWalkStartsFromTheOptimisedStructure) {
    // The host's optimisation moves the atoms; a rejected first step must
    // go back to the optimised positions, not to the reference.
    const ConformerStructure start = Alkane(6);
    const CPoint3d shift(0.5, -0.25, 1.0);
    Search search;
    RecordingClient client;
    client.optimizeAnswer = [&](ConformerStructure& s, int) {
        for (Miravel::ConformerAtom& a : s.Atoms()) a.Coord() += shift;
        return -5.0;
    };
    client.energyAnswer = [](const ConformerStructure&, int) { return 1000.0; };
    Settings s;
    s.jumps = 2;
    s.steps = 4;
    s.window = 90.0;
    RunSearch(search, client, s, start);
    std::vector<CPoint3d> optimised = PositionsOf(start);
    for (CPoint3d& p : optimised) p += shift;
    for (const RecordedCall& call : client.CallsOf(ClientCall::AddConformer)) {
        EXPECT_LT(MaxDistance(call.positions, optimised), 1e-9);
        EXPECT_EQ(call.energy, -5.0);
    }
    // The next run starts where this one left the working structure.
    client.Clear();
    search.Search();
    for (CPoint3d& p : optimised) p += shift;
    EXPECT_LT(MaxDistance(client.CallsOf(ClientCall::AddConformer)[0].positions, optimised), 1e-9);
}

TEST(BoltzmannJump, RescalesTheWindowWithinItsBounds) {
    const struct {
        double window, ratePercent;
        int accepted, total;
        double expected;
    } cases[] = {
        {10.0, 50.0, 40, 50, 10.0 * std::sqrt(1.6)},  // about 12.65
        {10.0, 50.0, 25, 50, 10.0},
        {10.0, 50.0, 0, 50, 2.0},      // counted as one accepted: x 0.2
        {2.0, 50.0, 0, 50, 0.5},       // not below 0.5
        {300.0, 50.0, 50, 50, 360.0},  // not above 360
        {360.0, 50.0, 25, 50, 360.0},
        {10.0, 50.0, 1, 1, 10.0},  // a total of 1 or less: no change
        {10.0, 50.0, 0, 0, 10.0},
        {10.0, 0.0, 30, 50, 360.0},  // a target rate of 0: the widest window
        {0.0, 50.0, 30, 50, 0.5},
        {0.0, 0.0, 30, 50, 0.5},  // 0 x infinity: the narrowest, not NaN
        {-10.0, 50.0, 30, 50, 0.5},
        {10.0, -50.0, 30, 50, 0.5},  // a negative rate: no real root
    };
    for (const auto& c : cases) {
        RescaleProbe probe;
        EXPECT_NEAR(probe.Rescale(c.window, c.ratePercent, c.accepted, c.total), c.expected, 1e-9)
            << c.window << " " << c.ratePercent << "% " << c.accepted << "/" << c.total;
    }
}

TEST(BoltzmannJump, TheRunAdaptsTheWindowAndTheNextRunResetsIt) {
    const struct {
        bool adjust;
        double energy;  // every trial: equal to the start (accepted) or far above (rejected)
        double expected;
    } cases[] = {
        {true, 0.0, 10.0 * std::pow(2.0, 1.5)},  // all accepted: x sqrt(2) per jump
        {true, 1e6, 0.5},                        // none: x 0.2, then the bound
        {false, 0.0, 10.0},
    };
    for (const auto& c : cases) {
        Search search;
        RecordingClient client;
        client.energyAnswer = [&](const ConformerStructure&, int) { return c.energy; };
        Settings s;
        s.adjust = c.adjust;
        RunSearch(search, client, s);
        EXPECT_NEAR(search.CurrentTorsionAngleWindow(), c.expected, 1e-9) << c.adjust << " " << c.energy;
        search.GetProperties()->SetInteger(Search::PropNumConformers, 0);
        search.Search();
        EXPECT_EQ(search.CurrentTorsionAngleWindow(), 10.0);
    }
    // Single-step jumps never rescale.
    Search search;
    RecordingClient client;
    Settings s;
    s.adjust = true;
    s.steps = 1;
    RunSearch(search, client, s);
    EXPECT_EQ(search.CurrentTorsionAngleWindow(), 10.0);
}

TEST(BoltzmannJump, ValidatesBeforeReadingItsProperties) {
    Search search;
    search.GetProperties()->SetDouble(Search::PropTorsionAngleWindow, 33.0);
    EXPECT_THROW(search.Search(), Properties::CException);
    EXPECT_EQ(search.CurrentTorsionAngleWindow(), 10.0);
}
