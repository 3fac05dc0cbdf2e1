/*
 * Fixes the exact texts a systematic search gives for bad input, and the state it is left in
 * afterwards. MessageOf turns a thrown CException into its text, while a RecordingClient keeps the
 * calls the search made, so a test can show that an error came before any conformer was delivered.
 * The usual order is properties, reference structure, ring closures, then Search, which prepares
 * and counts the combinations before it enumerates them. The later tests deal with that count: its
 * upper limit, how it is reported and when it is available.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "PropertyChecks.h"
#include "RecordingClient.h"
#include "SystematicFixtures.h"
#include <velkor/CException.h>

using Miravel::ConformerStructure;
using Miravel::CPoint3d;
using Velkor::CSearchSystematic;
using VelkorTest::ClientCall;
using VelkorTest::RecordingClient;
using VelkorTest::SystematicProbe;

namespace {

// Runs the callable and returns the text of the CException it throws, checking on the way that the
// code is 0. Without an exception it returns a marker that differs from the expected texts, so the
// caller's comparison fails and shows why. Exceptions of other types pass through.
std::string MessageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const Properties::CException& e) {
        EXPECT_EQ(e.Code(), 0);
        return e.Message();
    }
    return "(no exception)";
}

// Compared character by character, including the three spaces between the sentences.
const char* const ringMessage =
    "Structure contains ring torsions but no ring closure bonds.   Ring closure bonds are required to generate "
    "conformations of rings.";

TEST(SystematicMessages, PropertiesAreTheFiveOfTheSearchInOrder) {
    using Properties::PropertyType;
    CSearchSystematic search;
    VelkorTest::ExpectPublishedProperties(
        search, {
                    {&CSearchSystematic::PropScaleVdw, "vdW radii scale factor", PropertyType::Double, 0.0},
                    {&CSearchSystematic::PropScaleVicinal, "vicinal radii scale factor", PropertyType::Double, 0.0},
                    {&CSearchSystematic::PropScaleHBond, "H-bond scale factor", PropertyType::Double, 0.0},
                    {&CSearchSystematic::PropPerturb,
                     "perturb from",
                     PropertyType::Enumeration,
                     1,
                     {{1, "perturb reference"}, {2, "perturb optimized conformer"}}},
                    {&CSearchSystematic::PropAnchorAtom, "anchor atom ID", PropertyType::Integer, -1},
                });
    EXPECT_FALSE(search.GetProperties()->HasProperty("random seed"));
    EXPECT_FALSE(search.GetProperties()->HasProperty("number of conformers"));
}

TEST(SystematicMessages, ScaleFactorsReachTheScreeningUnchanged) {
    SystematicProbe search;
    // The three factors differ, so two swapped ones would be noticed, and each is exact in binary,
    // so they can be compared with EXPECT_EQ.
    search.GetProperties()->SetDouble(CSearchSystematic::PropScaleVdw, 1.0);
    search.GetProperties()->SetDouble(CSearchSystematic::PropScaleVicinal, 0.25);
    search.GetProperties()->SetDouble(CSearchSystematic::PropScaleHBond, 0.5);
    search.GetProperties()->SetEnum(CSearchSystematic::PropPerturb, CSearchSystematic::PerturbOptimizedConformer);
    search.UpdateFromProperties();
    double vdw = 0, vicinal = 0, hbond = 0;
    search.screening->GetScaleFactors(vdw, vicinal, hbond);
    EXPECT_EQ(vdw, 1.0);
    EXPECT_EQ(vicinal, 0.25);
    EXPECT_EQ(hbond, 0.5);
}

// Shows that an update takes effect completely or not at all. With the hydrogen bond factor at
// -0.1, the other two are at a valid 0.9, yet all three must still read 0.5 afterwards. The
// factors therefore have to be checked before the first one is applied, and the perturb mode must
// not change before that check either.
TEST(SystematicMessages, NegativeScaleFactorKeepsTheOldFactorsAndMode) {
    struct Case {
        const std::string& property;
        const char* message;
    };
    const Case cases[] = {
        {CSearchSystematic::PropScaleVdw, "Negative van der Waals radius scale factor."},
        {CSearchSystematic::PropScaleVicinal, "Negative vicinal radius scale factor."},
        {CSearchSystematic::PropScaleHBond, "Negative hydrogen bond radius scale factor."},
    };
    for (const Case& c : cases) {
        SystematicProbe search;
        for (const std::string* name : {&CSearchSystematic::PropScaleVdw, &CSearchSystematic::PropScaleVicinal,
                                        &CSearchSystematic::PropScaleHBond}) {
            search.GetProperties()->SetDouble(*name, 0.5);
        }
        // Puts 0.5 into the screening as the known old state that the failed update below must
        // leave alone.
        search.UpdateFromProperties();
        for (const std::string* name : {&CSearchSystematic::PropScaleVdw, &CSearchSystematic::PropScaleVicinal,
                                        &CSearchSystematic::PropScaleHBond}) {
            search.GetProperties()->SetDouble(*name, 0.9);
        }
        search.GetProperties()->SetDouble(c.property, -0.1);
        search.GetProperties()->SetEnum(CSearchSystematic::PropPerturb, CSearchSystematic::PerturbOptimizedConformer);
        EXPECT_EQ(MessageOf([&] { search.UpdateFromProperties(); }), c.message);
        EXPECT_EQ(search.perturbMode, 1);
        double vdw = 0, vicinal = 0, hbond = 0;
        search.screening->GetScaleFactors(vdw, vicinal, hbond);
        EXPECT_EQ(vdw, 0.5);
        EXPECT_EQ(vicinal, 0.5);
        EXPECT_EQ(hbond, 0.5);

        // Through Search: thrown before any preparation or client call.
        RecordingClient client;
        search.SetClient(&client);
        search.SetReferenceStructure(VelkorTest::Alkane(5));
        EXPECT_EQ(MessageOf([&] { search.Search(); }), c.message);
        // An empty trace means that the client received no recorded call, not even a message.
        EXPECT_EQ(client.Trace(), "");
        EXPECT_TRUE(search.levels.empty());
    }
}

// Each case: a structure set up by `build`, and the message of the first Search.
TEST(SystematicMessages, SearchReportsWhatIsWrongWithTheStructure) {
    struct Case {
        const char* what;
        std::function<void(SystematicProbe&)> build;
        std::string message;
    };
    const Case cases[] = {
        {"no structure", [](SystematicProbe&) {}, "No structure has been provided."},
        {"no atoms", [](SystematicProbe& s) { s.SetReferenceStructure(ConformerStructure()); },
         "Structure contains no atoms."},
        {"no torsions",
         [](SystematicProbe& s) {
             ConformerStructure m = VelkorTest::Alkane(5);
             m.DeleteTorsions();
             s.SetReferenceStructure(m);
         },
         "Structure contains no variable torsions."},
        {"ring torsions without closure",
         [](SystematicProbe& s) { s.SetReferenceStructure(VelkorTest::ClosableCyclohexane().s); }, ringMessage},
        {"only torsions on the closure bond",
         [](SystematicProbe& s) {
             VelkorTest::ClosableCyclohexane ring;
             ConformerStructure& m = ring.s;
             m.DeleteTorsions();
             // The middle atoms 6 and 1 are the ends of the closure bond. As the only torsion
             // left, it makes the structure pass the check for having torsions but gives the
             // search nothing to turn. Its id serves for both implicit torsions of the closure.
             const int onClosure = m.AddTorsion(5, 6, 1, 2);
             s.SetReferenceStructure(m);
             s.AddRingClosure(ring.closureBond, onClosure, onClosure, 0.1, 10.0);
         },
         "There are no usable torsions defined on the reference structure."},
        {"estimate over the limit",
         [](SystematicProbe& s) {
             // 32768 x 65536 = 2^31 combinations.
             s.SetReferenceStructure(VelkorTest::SteppedAlkane(5, {360.0 / 32768.0, 360.0 / 65536.0}));
         },
         "2.14748e+09 conformers are sterically allowed.\n"
         "This exceeds the maximum possible for a conformer search (2.14748e+09)."},
    };
    for (const Case& c : cases) {
        // Each case gets a new search, so its message cannot depend on what an earlier case left
        // behind.
        SystematicProbe search;
        RecordingClient client;
        client.StopFromPoll(1);  // should a case run after all, it stops soon
        search.SetClient(&client);
        c.build(search);
        EXPECT_EQ(MessageOf([&] { search.Search(); }), c.message) << c.what;
        EXPECT_EQ(client.Count(ClientCall::AddConformer), 0) << c.what;
        EXPECT_EQ(client.Count(ClientCall::ReportMessage), 0) << c.what;
        // The flag must stay set after a failure, so that another Search prepares again and does
        // not run on half-built levels.
        EXPECT_TRUE(search.needsPreparation) << c.what;
    }
}

TEST(SystematicMessages, RejectedStepSizeLeavesNoSearchableStructure) {
    ConformerStructure m = VelkorTest::SteppedAlkane(6, {30.0, 0.0, 30.0});
    SystematicProbe search;
    RecordingClient client;
    search.SetClient(&client);
    EXPECT_EQ(MessageOf([&] { search.SetReferenceStructure(m); }), "Torsion step size must be greater than zero.");
    // Grids are filled in torsion order up to the bad one. The first has 360 / 30 = 12 values, the
    // second is refused for its step of 0.0, and the third is never reached and stays empty.
    EXPECT_EQ(search.Grid(m.Torsions()[0].Id()).size(), 12u);
    EXPECT_TRUE(search.Grid(m.Torsions()[2].Id()).empty());
    EXPECT_EQ(MessageOf([&] { search.Search(); }),
              "Torsion grids are incomplete because the reference structure was rejected.");
    EXPECT_EQ(client.Trace(), "");

    // A structure that is accepted makes the search usable again.
    m.Torsions()[1].StepTorsion(120.0);
    // The new steps give 2, 3 and 2 values for the three torsions, and 2 x 3 x 2 = 12 is the
    // number of conformers expected below.
    m.Torsions()[0].StepTorsion(180.0);
    m.Torsions()[2].StepTorsion(180.0);
    search.SetReferenceStructure(m);
    search.Search();
    EXPECT_EQ(client.Count(ClientCall::AddConformer), 12);
}

TEST(SystematicMessages, RingClosureWithUnknownIdsIsRefusedAndNotAdded) {
    VelkorTest::ClosableCyclohexane ring;
    SystematicProbe search;
    search.SetReferenceStructure(ring.s);
    // Each call has just one unknown id among valid ones, so the message must name that id.
    EXPECT_EQ(MessageOf([&] { search.AddRingClosure(999, ring.implicit1, ring.implicit2, 0.1, 10.0); }),
              "Ring closure bond 999 is not defined on the reference structure.");
    EXPECT_EQ(MessageOf([&] { search.AddRingClosure(ring.closureBond, -1, ring.implicit2, 0.1, 10.0); }),
              "Ring closure torsion -1 is not defined on the reference structure.");
    EXPECT_EQ(MessageOf([&] { search.AddRingClosure(ring.closureBond, ring.implicit1, 1000, 0.1, 10.0); }),
              "Ring closure torsion 1000 is not defined on the reference structure.");
    EXPECT_TRUE(search.ringClosures.empty());
    // The refused closures left nothing behind, so the search still complains that the ring has
    // none.
    EXPECT_EQ(MessageOf([&] { search.Search(); }), ringMessage);

    // Without a reference structure no id can be found. The bond is looked up before the torsions,
    // so it is the one reported.
    CSearchSystematic empty;
    EXPECT_EQ(MessageOf([&] { empty.AddRingClosure(1, 2, 3, 0.1, 10.0); }),
              "Ring closure bond 1 is not defined on the reference structure.");
}

TEST(SystematicMessages, EstimateNeedsACompletedPreparation) {
    SystematicProbe search;
    EXPECT_EQ(MessageOf([&] { search.EstimateStericallyAllowedConformers(); }),
              "Cannot estimate sterically allowed conformers until search preparation is complete.");
}

TEST(SystematicMessages, EstimateJustBelowTheLimitIsAccepted) {
    // 49981 x 2387 x 18 = 2147483646, with steps that divide the ranges exactly.
    ConformerStructure m = VelkorTest::Alkane(6);
    // Each pair is the upper bound and the step of a range from 0. These ranges stop short of a
    // full turn, so both ends count: 49980 steps of 1/256 give 49981 values, 2386 steps of 1/8
    // give 2387, and 17 steps of 10 give 18. The fractions are powers of two, so dividing the
    // range by the step leaves no rounding error that could add or drop a value.
    const double settings[3][2] = {{49980.0 / 256.0, 1.0 / 256.0}, {2386.0 / 8.0, 1.0 / 8.0}, {170.0, 10.0}};
    for (int i = 0; i < 3; ++i) {
        Miravel::ConformerTorsion& t = m.Torsions()[static_cast<std::size_t>(i)];
        t.MinTorsion(0.0);
        t.MaxTorsion(settings[i][0]);
        t.StepTorsion(settings[i][1]);
    }
    SystematicProbe search;
    RecordingClient client;
    client.recordPositions = false;
    // Running through two billion combinations is out of the question, so the client stops the
    // search at its first poll. The estimate is complete by then.
    client.StopFromPoll(1);
    search.SetClient(&client);
    search.SetReferenceStructure(m);
    search.Search();
    // One less than the largest 32-bit int, 2147483647. The message below shows only six digits,
    // so the exact value is checked here.
    EXPECT_EQ(search.estimatedConformers, 2147483646);
    EXPECT_EQ(client.CallsOf(ClientCall::ReportMessage)[0].text, "2.14748e+09 conformers are sterically allowed.");
    const auto progress = client.CallsOf(ClientCall::UpdateProgress);
    ASSERT_EQ(progress.size(), 2u);
    EXPECT_EQ(progress[0].done, 100);
    // The progress total is the estimate itself, which still fits an int.
    EXPECT_EQ(progress[0].total, 2147483646);
}

TEST(SystematicMessages, IgnoredRingClosureIsReportedAtEveryPreparation) {
    // A ring whose only torsions are the two implicit ones lies in one
    // fragment; anchored there, no level moves either end of its closure.
    VelkorTest::ClosableCyclohexane ring;
    ConformerStructure& s = ring.s;
    std::vector<Miravel::ConformerTorsion>& torsions = s.Torsions();
    // Keeps only the two implicit torsions. With the others gone, nothing in the ring is left to
    // vary.
    torsions.erase(std::remove_if(torsions.begin(), torsions.end(),
                                  [&](const Miravel::ConformerTorsion& t) {
                                      return t.Id() != ring.implicit1 && t.Id() != ring.implicit2;
                                  }),
                   torsions.end());
    // Returns the coordinates by value, so the results do not point into the atom storage while
    // atoms are being added.
    auto at = [&](int id) { return s.GetAtom(id)->Coord(); };
    const int tail = s.GetNextId();
    s.AddAtom(tail, 6, VelkorTest::PlaceAtom(at(1), at(2), at(3), 1.53, 111.0, 180.0));
    s.AddBond(3, tail);
    const int end = s.GetNextId();
    // Placed relative to the tail atom, which must therefore already be in the structure.
    s.AddAtom(end, 6, VelkorTest::PlaceAtom(at(2), at(3), at(tail), 1.53, 111.0, 180.0));
    s.AddBond(tail, end);
    // This torsion about the bond from atom 3 to the tail is the only one that gives a level. A
    // step of 120 degrees makes three values, hence three conformers.
    s.GetTorsion(s.AddTorsion(2, 3, tail, end))->StepTorsion(120.0);

    SystematicProbe search;
    RecordingClient client;
    search.SetClient(&client);
    search.GetProperties()->SetInteger(CSearchSystematic::PropAnchorAtom, 1);
    search.SetReferenceStructure(s);
    search.AddRingClosure(ring.closureBond, ring.implicit1, ring.implicit2, 0.1, 10.0);
    search.Search();
    // The two messages, the ignored closure and then the estimate, come before the three
    // conformers, marked A.
    EXPECT_EQ(client.Trace(), "MMAAAPS");
    EXPECT_EQ(client.Calls()[0].text, "Ring closure ignored because its ring contains no variable torsions.");
    EXPECT_EQ(client.Calls()[1].text, "3 conformers are sterically allowed.");
    // The value -1 means that no closure is tested at this level.
    EXPECT_EQ(search.levels[0].ringClosure, -1);
}

TEST(SystematicMessages, TheEstimateIsANumberOnceCounted) {
    // The exact product of the grid sizes, beyond what the message's six
    // digits and the int progress total can carry.
    struct Case {
        const char* what;
        ConformerStructure structure;
        double estimate;
        bool refused;
    };
    const Case cases[] = {
        {"3 x 6", VelkorTest::SteppedAlkane(5, {120.0, 60.0}), 18.0, false},
        {"2^15 x 2^16", VelkorTest::SteppedAlkane(5, {360.0 / 32768.0, 360.0 / 65536.0}), 2147483648.0, true},
        {"2^16 x 2^16 x 2^10", VelkorTest::SteppedAlkane(6, {360.0 / 65536.0, 360.0 / 65536.0, 360.0 / 1024.0}),
         4398046511104.0, true},
    };
    // Follows the estimate through its life: empty at first, still empty once a structure is set,
    // filled by Search even when that throws, carried over by a copy, and emptied by the next
    // reference structure. The largest case is 2^16 x 2^16 x 2^10 = 2^42, which a double holds
    // exactly, so equality can be tested.
    for (const Case& c : cases) {
        CSearchSystematic search;
        RecordingClient client;
        client.recordPositions = false;
        search.SetClient(&client);
        EXPECT_FALSE(search.StericallyAllowedConformers()) << c.what;
        search.SetReferenceStructure(c.structure);
        EXPECT_FALSE(search.StericallyAllowedConformers()) << c.what;
        if (c.refused) {
            EXPECT_THROW(search.Search(), Properties::CException) << c.what;
        } else {
            search.Search();
        }
        // Ends the test here if the value is missing, because the next lines dereference it.
        ASSERT_TRUE(search.StericallyAllowedConformers()) << c.what;
        EXPECT_EQ(*search.StericallyAllowedConformers(), c.estimate) << c.what;
        // A search is refused when its estimate reaches the maximum, not only when it passes it.
        EXPECT_EQ(*search.StericallyAllowedConformers() >= CSearchSystematic::MaximumConformerEstimate, c.refused)
            << c.what;
        const CSearchSystematic copy(search);
        EXPECT_EQ(copy.StericallyAllowedConformers(), search.StericallyAllowedConformers()) << c.what;
        // A new reference structure has not been counted yet.
        search.SetReferenceStructure(c.structure);
        EXPECT_FALSE(search.StericallyAllowedConformers()) << c.what;
    }
}

}  // namespace
