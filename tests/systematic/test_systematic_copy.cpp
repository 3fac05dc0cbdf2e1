/*
 * Checks that copying or assigning a systematic search gives an independent search that goes on
 * just as its source would from the same moment. The fixture sets up a ring search, and the tests
 * copy it before preparation, after a run, after a rejected structure and after a failed
 * preparation, then compare call traces, conformers or exception messages. Several tests destroy
 * the source before the copy runs, so the copy has to stand on its own. Each run starts where the
 * last one ended, so exact comparisons pair runs that begin from equal states.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "RecordingClient.h"
#include "SystematicFixtures.h"
#include <velkor/CException.h>

using Miravel::ConformerStructure;
using Velkor::CSearchSystematic;
using VelkorTest::ClientCall;
using VelkorTest::RecordingClient;
using VelkorTest::SystematicProbe;

namespace {

// Cyclohexane with a ring closure and a screen that prunes and cuts: the
// copy must own everything and reproduce the source's run exactly.
class SystematicCopy : public ::testing::Test {
protected:
    // The closure comes last because its bond and torsion ids are looked up on the reference
    // structure, which must therefore be set already.
    void SetUp() override {
        source = std::make_unique<SystematicProbe>();
        source->SetClient(&sourceClient);
        Configure(*source, 0.5);
        source->SetReferenceStructure(ring.s);
        source->AddRingClosure(ring.closureBond, ring.implicit1, ring.implicit2, 0.25, 40.0);
    }
    // Only the van der Waals factor differs between callers. The vicinal factor is reset to 0.8 on
    // each call, so a test that wants another value must set it afterwards.
    static void Configure(CSearchSystematic& search, double vdw) {
        search.GetProperties()->SetDouble(CSearchSystematic::PropScaleVdw, vdw);
        search.GetProperties()->SetDouble(CSearchSystematic::PropScaleVicinal, 0.8);
        search.GetProperties()->SetInteger(CSearchSystematic::PropAnchorAtom, 3);
    }
    // Runs the search with its own recording client and returns the trace
    // and the conformers.
    static std::pair<std::string, std::vector<std::vector<Miravel::CPoint3d>>> Run(CSearchSystematic& search) {
        // This client dies when the function returns while the search still holds its address, so
        // a search needs a new SetClient before it is run again. Each call here does that first.
        RecordingClient client;
        search.SetClient(&client);
        search.Search();
        return {client.Trace(), client.ConformerPositions()};
    }
    // Every record a search points to belongs to its own structure.
    static void ExpectOwnRecords(SystematicProbe& search) {
        const Miravel::ConformerAccess& access = search.Access();
        EXPECT_EQ(access.Structure(), &search.structure);
        // Ownership is decided by address: a pointer passes only if it lies inside the atom array
        // of this search's own access object. An equal atom in another structure fails.
        auto own = [&](const Miravel::AtomRef* atom) {
            return atom >= access.Atoms().data() && atom < access.Atoms().data() + access.Atoms().size();
        };
        // Lists that are still empty pass unchecked, so on an unprepared search this mainly covers
        // the closures. Calling it again after a run covers what the preparation has built.
        for (const auto& pairs : search.screening->LevelPairs()) {
            for (const auto& pair : pairs) {
                EXPECT_TRUE(own(pair.Atom1()));
                EXPECT_TRUE(own(pair.Atom2()));
            }
        }
        for (const Velkor::SearchLevel& level : search.levels) EXPECT_TRUE(own(level.link.atom));
        for (const auto& closure : search.ringClosures) {
            EXPECT_TRUE(own(closure->GetBond()->atom1));
            EXPECT_TRUE(own(closure->GetTorsion1()->atom1));
        }
        for (const auto& entry : search.atomFragments) EXPECT_TRUE(own(entry.first));
    }

    VelkorTest::ClosableCyclohexane ring{30.0};
    // Held by pointer so that a test can destroy the source in the middle and then go on with the
    // copy.
    std::unique_ptr<SystematicProbe> source;
    RecordingClient sourceClient;
};

TEST_F(SystematicCopy, CopyOfAPreparedSearchRunsLikeItsSource) {
    const auto first = Run(*source);
    ASSERT_GT(first.second.size(), 0u);
    SystematicProbe copy(*source);
    EXPECT_FALSE(copy.needsPreparation);
    EXPECT_EQ(copy.reportedConformers, source->reportedConformers);
    ExpectOwnRecords(copy);
    // The source runs a second time because its first trace includes the preparation's message and
    // its first run began from another state. This run and the copy's both start from the state at
    // the moment of copying, which is why the positions can be compared exactly.
    const auto expected = Run(*source);
    source.reset();  // the copy needs nothing of its source
    const auto again = Run(copy);
    EXPECT_EQ(again.first, expected.first);  // no message: already prepared
    EXPECT_EQ(again.second, expected.second);
}

TEST_F(SystematicCopy, CopyOfAnUnpreparedSearchPreparesLikeItsSource) {
    SystematicProbe copy(*source);
    EXPECT_TRUE(copy.needsPreparation);
    ExpectOwnRecords(copy);
    const auto fromCopy = Run(copy);
    const auto fromSource = Run(*source);
    EXPECT_EQ(fromCopy.first, fromSource.first);
    // The leading message shows that the copy did its own preparation, as this run is its first.
    EXPECT_EQ(fromCopy.first[0], 'M');
    EXPECT_EQ(fromCopy.second, fromSource.second);
    ExpectOwnRecords(copy);
}

TEST_F(SystematicCopy, CopyKeepsClientPropertiesAndPerturbMode) {
    source->GetProperties()->SetEnum(CSearchSystematic::PropPerturb, CSearchSystematic::PerturbOptimizedConformer);
    const SystematicProbe copy(*source);
    // The client is shared by address, not cloned, unlike the property bag checked below.
    EXPECT_EQ(copy.GetClient(), &sourceClient);
    for (int i = 0; i < 5; ++i) {
        const Properties::CProperty a = copy.GetProperties()->GetPropertyAt(i);
        const Properties::CProperty b = source->GetProperties()->GetPropertyAt(i);
        EXPECT_EQ(a.Name(), b.Name());
    }
    EXPECT_EQ(copy.GetProperties()->GetProperty(CSearchSystematic::PropPerturb).Enum(), 2);
    EXPECT_EQ(copy.GetProperties()->GetProperty(CSearchSystematic::PropAnchorAtom).Integer(), 3);
    // The bag is the copy's own.
    source->GetProperties()->SetInteger(CSearchSystematic::PropAnchorAtom, 5);
    EXPECT_EQ(copy.GetProperties()->GetProperty(CSearchSystematic::PropAnchorAtom).Integer(), 3);
}

TEST_F(SystematicCopy, AssignmentReplacesEverythingOwned) {
    Run(*source);
    SystematicProbe target;
    Configure(target, 0.0);
    target.SetReferenceStructure(VelkorTest::Alkane(6));
    // The target is run on a different structure first, so the assignment has to replace levels
    // and records already built, not fill an empty object.
    Run(target);
    target = *source;
    ExpectOwnRecords(target);
    const auto expected = Run(*source);
    source.reset();
    EXPECT_EQ(Run(target).second, expected.second);

    // Self-assignment changes nothing (each run starts where the last one
    // ended, so positions agree to rounding only).
    SystematicProbe& alias = target;
    target = alias;
    const auto afterSelf = Run(target).second;
    // The loops below index the expected conformers by the sizes found here, so a different count
    // must end the test first.
    ASSERT_EQ(afterSelf.size(), expected.second.size());
    for (std::size_t k = 0; k < afterSelf.size(); ++k) {
        for (std::size_t i = 0; i < afterSelf[k].size(); ++i) {
            EXPECT_NEAR(afterSelf[k][i].Distance(expected.second[k][i]), 0.0, 1e-9);
        }
    }

    // A search without a structure copies as one.
    target = SystematicProbe();
    EXPECT_THROW(target.Search(), Properties::CException);
}

TEST_F(SystematicCopy, CopyOfARejectedStructureStillRefusesToRun) {
    // The second step size of 0.0 is what gets the structure rejected. The copy must carry that
    // rejected state along.
    ConformerStructure s = VelkorTest::SteppedAlkane(5, {30.0, 0.0});
    EXPECT_THROW(source->SetReferenceStructure(s), Properties::CException);
    SystematicProbe copy(*source);
    try {
        copy.Search();
        ADD_FAILURE() << "no exception";
    } catch (const Properties::CException& e) {
        EXPECT_EQ(e.Message(), "Torsion grids are incomplete because the reference structure was rejected.");
    }
}

TEST_F(SystematicCopy, CopyAfterAFailedPreparationFailsTheSameWay) {
    // 2^31 combinations, none screened away: the preparation builds its
    // levels, then stops.
    Configure(*source, 0.0);
    // Needed after Configure, which has just set this factor to 0.8.
    source->GetProperties()->SetDouble(CSearchSystematic::PropScaleVicinal, 0.0);
    source->SetReferenceStructure(VelkorTest::SteppedAlkane(5, {360.0 / 32768.0, 360.0 / 65536.0}));
    auto messageOf = [](CSearchSystematic& search) {
        RecordingClient stopAtOnce;  // should the limit not hold, no endless run
        stopAtOnce.StopFromPoll(1);
        search.SetClient(&stopAtOnce);
        try {
            search.Search();
        } catch (const Properties::CException& e) {
            return e.Message();
        }
        return std::string("(no exception)");
    };
    const std::string message = messageOf(*source);
    // The twelve characters are the rounded count, 32768 x 65536 = 2147483648, and the space after
    // it.
    EXPECT_EQ(message.substr(0, 12), "2.14748e+09 ");
    SystematicProbe copy(*source);
    EXPECT_TRUE(copy.needsPreparation);
    ExpectOwnRecords(copy);
    source.reset();
    EXPECT_EQ(messageOf(copy), message);
}

}  // namespace
