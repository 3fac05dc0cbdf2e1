// The search's client: the conformers it is handed, minimised (or not) and
// judged against the energy window, the duplicates and the stereo
// configuration, what it counts, and its stops. Energies are checked
// against RDKit's MMFF94.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <ForceField/ForceField.h>
#include <GraphMol/ForceFieldHelpers/MMFF/AtomTyper.h>
#include <GraphMol/ForceFieldHelpers/MMFF/Builder.h>
#include <GraphMol/MolTransforms/MolTransforms.h>
#include <gtest/gtest.h>

#include "EmbeddedMolecule.h"
#include "EnsembleClient.h"
#include "MirrorImages.h"
#include "MoleculeConversion.h"

namespace {

using VelkorHost::ClientSettings;
using VelkorHost::EnsembleClient;
using VelkorHost::EnsembleLimits;

// 2-Butanol with its C-C-C-C torsion set: anti and the two gauche
// conformers lie far apart; its stereocentre tells a mirror image.
class EnsembleClientTest : public ::testing::Test {
protected:
    // The indices follow the SMILES: 0, 1, 3 and 4 are the carbons, 2 is the oxygen, and the added
    // hydrogens come after them. The angle is in degrees. The fixture's molecule itself is turned,
    // but the same torsion is set on every call, so the result does not depend on earlier angles.
    Miravel::ConformerStructure At(double angle) {
        MolTransforms::setDihedralDeg(molecule->getConformer(), 0, 1, 3, 4, angle);
        return VelkorHost::ToStructure(*molecule);
    }

    // RDKit's MMFF94 energy of the molecule at the structure's positions,
    // minimised first when `minimize`.
    double RdkitEnergy(const Miravel::ConformerStructure& structure, bool minimize) {
        // A copy takes the positions and the minimisation, so the fixture's molecule keeps its
        // geometry for later calls.
        RDKit::RWMol copy(*molecule);
        VelkorHost::CopyPositions(structure, copy.getConformer());
        RDKit::MMFF::MMFFMolProperties properties(copy);
        // The cutoff of 100 is far wider than this molecule, so no nonbonded pair is dropped from
        // the reference energy.
        const std::unique_ptr<ForceFields::ForceField> rdkit(
            RDKit::MMFF::constructForceField(copy, &properties, 100.0));
        // RDKit requires this before any energy or minimisation call.
        rdkit->initialize();
        if (minimize) {
            EXPECT_EQ(rdkit->minimize(10000, 1e-6, 1e-8), 0) << "RDKit's minimisation did not converge";
        }
        return rdkit->calcEnergy();
    }

    // The ensemble stays with the caller, which reads the results from it after handing conformers
    // to the client. The default start is the clock's epoch, so a test that sets maxSeconds must
    // pass a real start time.
    std::unique_ptr<EnsembleClient> Client(VelkorHost::ConformerEnsemble& ensemble, const ClientSettings& settings,
                                           std::chrono::steady_clock::time_point started = {}) {
        VelkorHost::SearchedMolecule searched{field, stereo, structure};
        searched.started = started;
        return std::make_unique<EnsembleClient>(searched, ensemble, progress, settings, "2-butanol", "test");
    }

    // Keeps the ensemble's own order. The tests compare it with ascending lists, so that order is
    // checked as well.
    static std::vector<double> Energies(const VelkorHost::ConformerEnsemble& ensemble) {
        std::vector<double> energies;
        for (const VelkorHost::KeptConformer& kept : ensemble.Conformers()) energies.push_back(kept.energy);
        return energies;
    }

    // The order of these members matters: they are initialised from top to bottom, and the ones
    // below are built from the molecule or from the structure.
    std::unique_ptr<RDKit::RWMol> molecule = Embedded("C[C@@H](O)CC");
    Miravel::ConformerStructure structure = VelkorHost::ToStructure(*molecule);
    VelkorHost::MmffForceField field{*molecule};
    VelkorHost::StereoSignature stereo{*molecule, structure};
    VelkorHost::ConformerRms rms{structure};
    VelkorHost::SearchProgress progress{VelkorHost::SearchProgress::Style::Silent};
};

TEST_F(EnsembleClientTest, UnminimisedConformersMeetTheWindowAndTheDuplicateTestWithTheirEnergies) {
    ClientSettings settings;
    settings.minimize = false;
    VelkorHost::ConformerEnsemble ensemble(EnsembleLimits{2.0, 0.1, 0}, rms);
    auto client = Client(ensemble, settings);
    const struct {
        double angle;
        double energy;
    } offered[] = {
        {180.0, 1.0}, {60.0, 2.5}, {-60.0, 3.5},  // beyond 1.0 + 2.0
        {180.0, 0.5},                             // a duplicate, lower: replaces the first
        {60.0, 2.7},                              // a duplicate, higher: left out
    };
    for (const auto& o : offered) {
        // The null argument declines the minimised structure; the energy is passed by address so
        // that null can mean none is given.
        client->AddConformer(At(o.angle), nullptr, &o.energy, 0);
    }
    EXPECT_EQ(Energies(ensemble), (std::vector<double>{0.5, 2.5}));
    // Refused conformers and duplicates count as generated too.
    EXPECT_EQ(client->Generated(), 5);
    EXPECT_EQ(client->Minimized(), 0);
    EXPECT_EQ(client->StereoChanged(), 0);

    // Without an energy from the search, the force field's.
    VelkorHost::ConformerEnsemble own(EnsembleLimits{}, rms);
    auto measuring = Client(own, settings);
    const Miravel::ConformerStructure anti = At(180.0);
    measuring->AddConformer(anti, nullptr, nullptr, 0);
    ASSERT_EQ(own.Conformers().size(), 1u);
    EXPECT_NEAR(own.LowestEnergy(), RdkitEnergy(anti, false), 1e-6);
    EXPECT_NEAR(measuring->CalculateEnergy(anti), RdkitEnergy(anti, false), 1e-6);
}

TEST_F(EnsembleClientTest, MinimisedConformersAreKeptAtTheirMinimaOncePerMinimum) {
    VelkorHost::ConformerEnsemble ensemble(EnsembleLimits{10.0, 0.3, 0}, rms);
    auto client = Client(ensemble, ClientSettings{});
    std::vector<double> expected;
    // Five starts lead to three minima, one anti and two gauche. The gauche pair at 65 and -65
    // must stay apart, because the stereocentre makes them different conformers.
    for (const double angle : {180.0, 170.0, 65.0, -65.0, 55.0}) {
        const Miravel::ConformerStructure start = At(angle);
        const Miravel::ConformerStructure* optimized = nullptr;
        client->AddConformer(start, &optimized, nullptr, 0);
        // The minimum goes back to the search.
        ASSERT_NE(optimized, nullptr);
        // The energy is computed afresh from the returned structure, so this checks the geometry
        // and not just a reported number. The tolerance allows for two minimisers stopping at
        // slightly different points.
        EXPECT_NEAR(field.Energy(*optimized), RdkitEnergy(start, true), 2e-3) << angle;
        if (angle != 170.0 && angle != 55.0) expected.push_back(RdkitEnergy(start, true));
    }
    // 170 and 55 degrees fall into the minima of 180 and 65.
    std::sort(expected.begin(), expected.end());
    const std::vector<double> kept = Energies(ensemble);
    ASSERT_EQ(kept.size(), expected.size());
    for (std::size_t k = 0; k < kept.size(); ++k) {
        EXPECT_NEAR(kept[k], expected[k], 2e-3) << k;
    }
    EXPECT_EQ(client->Generated(), 5);
    // All five are minimised though three are kept: a duplicate shows only at its minimum.
    EXPECT_EQ(client->Minimized(), 5);

    // OptimizeStructure minimises in place and gives the minimum's energy.
    Miravel::ConformerStructure moved = At(120.0);
    // The call overwrites its argument, so the comparison with RDKit below builds the 120 degree
    // start again.
    const double energy = client->OptimizeStructure(moved);
    EXPECT_NEAR(energy, field.Energy(moved), 1e-9);
    EXPECT_NEAR(energy, RdkitEnergy(At(120.0), true), 2e-3);
}

// A mirror image has the same force field energy as its original, so only the stereo configuration
// can tell them apart.
TEST_F(EnsembleClientTest, AMirrorImageIsCountedAndLeftOut) {
    for (const bool minimize : {false, true}) {
        SCOPED_TRACE(minimize ? "minimised" : "as given");
        ClientSettings settings;
        settings.minimize = minimize;
        VelkorHost::ConformerEnsemble ensemble(EnsembleLimits{}, rms);
        auto client = Client(ensemble, settings);
        // Offered first, to an empty ensemble, so neither the energy window nor a duplicate can be
        // the reason it is left out.
        client->AddConformer(VelkorHost::MirrorImage(At(180.0)), nullptr, nullptr, 0);
        EXPECT_TRUE(ensemble.Empty());
        client->AddConformer(At(180.0), nullptr, nullptr, 0);
        EXPECT_EQ(ensemble.Conformers().size(), 1u);
        EXPECT_EQ(client->StereoChanged(), 1);
        EXPECT_EQ(client->Generated(), 2);
        // The count of 2 includes the mirror image: it is minimised before it is left out.
        EXPECT_EQ(client->Minimized(), minimize ? 2 : 0);
    }
}

TEST_F(EnsembleClientTest, AStopRequestOrTheTimeLimitEndsTheWorkAndSaysWhy) {
    using Clock = std::chrono::steady_clock;
    // The client gets only a pointer to a const flag: it can read the request but not clear it.
    const std::atomic<bool> requested{true};
    const std::atomic<bool> notRequested{false};
    // A maxSeconds of 0 sets no limit, so the first case runs on although it started an hour ago.
    // Where a request and an expired limit coincide, the request is the reason given.
    const struct {
        const char* name;
        const std::atomic<bool>* request;
        double maxSeconds;
        Clock::duration since;
        EnsembleClient::Stop stop;
    } cases[] = {
        {"nothing", nullptr, 0.0, std::chrono::hours(1), EnsembleClient::Stop::None},
        {"request not set", &notRequested, 100.0, std::chrono::seconds(0), EnsembleClient::Stop::None},
        {"request", &requested, 0.0, std::chrono::seconds(0), EnsembleClient::Stop::Interrupt},
        {"request before the limit", &requested, 1.0, std::chrono::seconds(5), EnsembleClient::Stop::Interrupt},
        {"time limit", &notRequested, 1.0, std::chrono::seconds(5), EnsembleClient::Stop::TimeLimit},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClientSettings settings;
        settings.stopRequest = c.request;
        settings.maxSeconds = c.maxSeconds;
        // Dating the start back makes the limit expire without waiting: 5 seconds have passed
        // against a limit of 1.
        const Clock::time_point started = Clock::now() - c.since;
        EXPECT_EQ(EnsembleClient::StopDue(started, settings), c.stop);
        VelkorHost::ConformerEnsemble ensemble(EnsembleLimits{}, rms);
        auto client = Client(ensemble, settings, started);
        const bool stopped = c.stop != EnsembleClient::Stop::None;
        EXPECT_EQ(client->StopRequested(), stopped);
        client->AddConformer(At(180.0), nullptr, nullptr, 0);
        EXPECT_EQ(client->StopReason(), c.stop);
        // A conformer handed over after the stop still counts as generated.
        EXPECT_EQ(client->Generated(), 1);
        // Once stopped, nothing more is minimised or kept.
        EXPECT_EQ(ensemble.Empty(), stopped);
        EXPECT_EQ(client->Minimized(), stopped ? 0 : 1);
    }
}

}  // namespace
