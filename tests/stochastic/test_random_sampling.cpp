/*
 * Checks the random sampling search through a client that records its calls: their order, and the
 * structure each conformer is perturbed from. A test sets the client, the properties and the
 * reference structure, and then runs Search(). In the traces S is a poll for stopping, A a
 * reported conformer, P a progress update and O a request to optimise. Butane's single torsion
 * lets Offsets replay a seed and predict the angle of each conformer.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "PropertyChecks.h"
#include "RecordingClient.h"
#include "StochasticFixtures.h"
#include <velkor/CRandom.h>
#include <velkor/CSearchRandomSampling.h>

using Velkor::CRandom;
using Velkor::CSearchRandomSampling;
using namespace VelkorTest;

namespace {

using Search = CSearchRandomSampling;

// The perturb mode is a plain int so that a test can also set a value outside the published list,
// such as 7.
void Configure(Search& search, int conformers, int seed, double window, int perturbFrom) {
    Properties::IProperties* p = search.GetProperties();
    p->SetInteger(Search::PropNumConformers, conformers);
    p->SetInteger(Search::PropRandomSeed, seed);
    p->SetDouble(Search::PropTorsionAngleWindow, window);
    p->SetEnum(Search::PropPerturb, perturbFrom);
}

// Butane has one torsion, so every conformer takes exactly one draw.
double ButaneAngle(const std::vector<CPoint3d>& positions) {
    // This butane supplies just the atom order and the torsion's four atoms; the angle is measured
    // on the positions passed in.
    const ConformerStructure b = Butane();
    return Dihedral(positions, b, b.Torsions()[0]);
}

// The offsets a run with this seed and window draws, in order.
std::vector<double> Offsets(int seed, double window, int n) {
    CRandom r;
    r.SetSeed(seed);
    std::vector<double> out;
    // Must match the search's own formula: a draw of 0.75 with a window of 90 gives +22.5 degrees.
    for (int i = 0; i < n; ++i) out.push_back((r.Next() - 0.5) * window);
    return out;
}

}  // namespace

TEST(RandomSampling, PublishesItsPropertiesInOrder) {
    using Properties::PropertyType;
    Search search;
    VelkorTest::ExpectPublishedProperties(
        search,
        {
            {&Search::PropNumConformers, "number of conformers", PropertyType::Integer, 100},
            {&Search::PropTorsionAngleWindow, "torsion angle window", PropertyType::Double, 50.0},
            {&Search::PropPerturb,
             "perturb from",
             PropertyType::Enumeration,
             1,
             {{1, "perturb reference"}, {2, "perturb unoptimized conformer"}, {3, "perturb optimized conformer"}}},
            {&Search::PropRandomSeed, "random seed", PropertyType::Integer, -1},
        });
}

TEST(RandomSampling, AsksToStopBeforeEveryConformerAndReportsProgress) {
    const struct {
        int stopFromPoll;  // 0: never
        // Stopping at poll k leaves k - 1 complete conformers and a final S: for k = 2 that is
        // SAP, then S.
        std::string trace;
    } cases[] = {{0, "SAPSAPSAP"}, {1, "S"}, {2, "SAPS"}, {3, "SAPSAPS"}};
    for (const auto& c : cases) {
        Search search;
        RecordingClient client;
        if (c.stopFromPoll > 0) client.StopFromPoll(c.stopFromPoll);
        search.SetClient(&client);
        Configure(search, 3, 1, 30.0, Search::PerturbReference);
        search.SetReferenceStructure(Butane());
        search.Search();
        EXPECT_EQ(client.Trace(), c.trace);
        int done = 0;
        for (const RecordedCall& call : client.Calls()) {
            if (call.kind == ClientCall::AddConformer) {
                EXPECT_TRUE(call.optimizedWasNull);
                EXPECT_FALSE(call.hasEnergy);
                EXPECT_EQ(call.flags, 0);
            } else if (call.kind == ClientCall::UpdateProgress) {
                // The count starts at 1, and the total stays at the number requested even when the
                // run is stopped early.
                EXPECT_EQ(call.done, ++done);
                EXPECT_EQ(call.total, 3);
            }
        }
    }
}

TEST(RandomSampling, EachPerturbModeStartsWhereItSays) {
    const int seed = 21;
    const double window = 90.0;
    const int n = 4;
    // All cases share these offsets, so they differ only in the angle each conformer starts from.
    const std::vector<double> offsets = Offsets(seed, window, n);
    const double reference = ButaneAngle(PositionsOf(Butane()));
    const ConformerStructure optimized = Butane(80.0);
    const double optimizedAngle = ButaneAngle(PositionsOf(optimized));

    // Passive leaves the client's answers at their defaults. HandsBack supplies an optimised
    // conformer itself, so mode 3 sends no O. Optimizes supplies none, and mode 3 then asks for an
    // optimisation after each conformer.
    enum Host { Passive, HandsBack, Optimizes };
    // The first start is the reference in every case, mode 3 included, because no optimised
    // conformer exists before the first one is reported.
    const struct {
        const char* name;
        int mode;
        Host host;
        std::string trace;
        std::vector<double> starts;  // the angle each conformer is a perturbation of (NaN: the one before)
    } cases[] = {
        {"reference", 1, Passive, "SAPSAPSAPSAP", {reference, reference, reference, reference}},
        {"unoptimized", 2, Passive, "SAPSAPSAPSAP", {reference, NAN, NAN, NAN}},
        {"unlisted value walks on", 7, Passive, "SAPSAPSAPSAP", {reference, NAN, NAN, NAN}},
        {"optimized, host hands one back",
         3,
         HandsBack,
         "SAPSAPSAPSAP",
         {reference, optimizedAngle, optimizedAngle, optimizedAngle}},
        {"optimized, host hands none back",
         3,
         Optimizes,
         "SAPOSAPOSAPOSAPO",
         {reference, optimizedAngle, optimizedAngle, optimizedAngle}},
        // The modes without an optimised start ignore what the host hands back.
        {"reference ignores the host's conformer",
         1,
         HandsBack,
         "SAPSAPSAPSAP",
         {reference, reference, reference, reference}},
    };
    for (const auto& c : cases) {
        Search search;
        RecordingClient client;
        if (c.host == HandsBack) {
            // Returns a pointer to a local of the test, which outlives the search that uses it.
            client.optimizedAnswer = [&](const ConformerStructure&, int) { return &optimized; };
        } else if (c.host == Optimizes) {
            client.optimizeAnswer = [&](ConformerStructure& s, int) {
                // Changes the search's structure in place, and only its positions, so the next
                // conformer starts from the optimised angle.
                s.CopyAtomPositions(optimized);
                return -1.0;
            };
        }
        search.SetClient(&client);
        Configure(search, n, seed, window, c.mode);
        search.SetReferenceStructure(Butane());
        search.Search();
        EXPECT_EQ(client.Trace(), c.trace) << c.name;

        const std::vector<RecordedCall> added = client.CallsOf(ClientCall::AddConformer);
        // Fatal on a mismatch, because the loop below indexes added[k] up to n.
        ASSERT_EQ(added.size(), static_cast<std::size_t>(n)) << c.name;
        double previous = reference;
        for (int k = 0; k < n; ++k) {
            // NaN marks a walk, where the start is the angle measured on the conformer before. It
            // has to be found with isnan, since NaN is not equal even to itself.
            const double start = std::isnan(c.starts[k]) ? previous : c.starts[k];
            const double angle = ButaneAngle(added[k].positions);
            // The sum may leave the circle's range: a start of 170 and an offset of 30 give 200,
            // measured as -160. AngleChange reduces the difference of -360 to 0.
            EXPECT_NEAR(AngleChange(start + offsets[k], angle), 0.0, 1e-7) << c.name << " conformer " << k;
            previous = angle;
        }
        // Has nothing to check in the cases whose trace contains no O.
        for (const RecordedCall& call : client.CallsOf(ClientCall::OptimizeStructure))
            EXPECT_EQ(call.structure, added.front().structure) << "optimises the working structure";
    }
}

TEST(RandomSampling, RunsStartWhereThePreviousRunLeft) {
    const int seed = 8;
    for (int mode : {1, 2}) {
        Search search;
        RecordingClient client;
        search.SetClient(&client);
        Configure(search, 3, seed, 60.0, mode);
        search.SetReferenceStructure(Butane());
        search.Search();
        // Kept as a copy, because Clear() discards the recording before the second run.
        const std::vector<std::vector<CPoint3d>> first = client.ConformerPositions();
        client.Clear();
        search.Search();
        const std::vector<std::vector<CPoint3d>> second = client.ConformerPositions();
        // Both runs begin with this same offset, as a fixed seed restarts the sequence on each
        // Search(). Any difference between the runs therefore comes from the starting structure.
        const double offset = Offsets(seed, 60.0, 1)[0];
        // "perturb reference" resets after every conformer: the run repeats.
        // A walk goes on from its last conformer.
        const double start = mode == 1 ? ButaneAngle(PositionsOf(Butane())) : ButaneAngle(first.back());
        EXPECT_NEAR(AngleChange(start + offset, ButaneAngle(second.front())), 0.0, 1e-7) << mode;
        if (mode == 1) {
            // Exact equality requires the reset to restore the very same coordinates; turning the
            // torsion back could leave rounding errors that grow from run to run.
            EXPECT_EQ(second, first);
        }
    }
}

TEST(RandomSampling, ZeroWindowFromTheReferenceReportsTheReference) {
    Search search;
    RecordingClient client;
    search.SetClient(&client);
    // With a window of 0 each draw scales to an offset of 0, whatever the seed.
    Configure(search, 5, 2, 0.0, Search::PerturbReference);
    const ConformerStructure s = Alkane(8);
    search.SetReferenceStructure(s);
    search.Search();
    ASSERT_EQ(client.Count(ClientCall::AddConformer), 5);
    // The small tolerance leaves room for rounding, since a turn by zero degrees may still
    // recompute coordinates.
    for (const auto& positions : client.ConformerPositions()) EXPECT_LT(MaxDistance(positions, PositionsOf(s)), 1e-12);
}
