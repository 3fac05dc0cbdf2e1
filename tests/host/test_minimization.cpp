// The selective minimisation of velkor search: the cheap bound of the RMS,
// the helper threads and the queue's decisions.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <GraphMol/DistGeomHelpers/Embedder.h>
#include <GraphMol/MolOps.h>
#include <GraphMol/SmilesParse/SmilesParse.h>
#include <gtest/gtest.h>

#include "ConformerEnsemble.h"
#include "ConformerProximity.h"
#include "ConformerRms.h"
#include "MinimizationHelpers.h"
#include "MinimizationQueue.h"
#include "MmffForceField.h"
#include "MoleculeConversion.h"

namespace {

using VelkorHost::ConformerProximity;
using VelkorHost::RadialProfile;

// `count` embedded conformers of the molecule, with hydrogens.
std::unique_ptr<RDKit::RWMol> Conformers(const std::string& smiles, unsigned int count) {
    std::unique_ptr<RDKit::RWMol> molecule(RDKit::SmilesToMol(smiles));
    RDKit::MolOps::addHs(*molecule);
    RDKit::DGeomHelpers::EmbedParameters parameters = RDKit::DGeomHelpers::ETKDGv3;
    parameters.randomSeed = 11;
    RDKit::DGeomHelpers::EmbedMultipleConfs(*molecule, count, parameters);
    EXPECT_EQ(molecule->getNumConformers(), count) << smiles;
    return molecule;
}

std::vector<Miravel::ConformerStructure> Structures(const RDKit::ROMol& molecule) {
    std::vector<Miravel::ConformerStructure> structures;
    for (auto conformer = molecule.beginConformers(); conformer != molecule.endConformers(); ++conformer) {
        structures.push_back(VelkorHost::ToStructure(molecule, static_cast<int>((*conformer)->getId())));
    }
    return structures;
}

// ---------------------------------------------------------------------------
// The radial profile's bound

TEST(ConformerProximity, TheProfileBoundNeverExceedsTheSymmetricRmsAndClosenessAgreesWithIt) {
    // Swapped carboxylate oxygens and a turnable phenyl: symmetry matters.
    const auto molecule = Conformers("OC(=O)c1ccc(CCOC)cc1", 12);
    const std::vector<Miravel::ConformerStructure> structures = Structures(*molecule);
    ConformerProximity proximity(structures.front());
    VelkorHost::ConformerRms rms(structures.front());
    std::vector<RadialProfile> profiles(structures.size());
    for (std::size_t i = 0; i < structures.size(); ++i) {
        proximity.Profile(structures[i], profiles[i]);
    }
    int settledByBound = 0;
    for (std::size_t i = 0; i < structures.size(); ++i) {
        for (std::size_t j = 0; j < structures.size(); ++j) {
            const double exact = rms.Rms(structures[i], structures[j]);
            const double bound = ConformerProximity::ProfileBound(profiles[i], profiles[j]);
            EXPECT_LE(bound, exact + 1e-9) << i << " " << j;
            for (double threshold : {0.1, 0.5, 1.0}) {
                EXPECT_EQ(proximity.Closer(structures[i], profiles[i], structures[j], profiles[j], threshold),
                          exact < threshold)
                    << i << " " << j << " " << threshold;
                settledByBound += bound >= threshold ? 1 : 0;
            }
        }
    }
    EXPECT_GT(settledByBound, 0);  // the bound does spare alignments
}

// ---------------------------------------------------------------------------
// Helper threads

TEST(MinimizationHelpers, RunsEveryJobOnceAndPassesOnTheFirstError) {
    VelkorHost::MinimizationHelpers helpers(4);
    std::vector<std::atomic<int>> runs(200);
    std::atomic<bool> badWorker{false};
    helpers.Run(runs.size(), [&](unsigned int worker, std::size_t job) {
        badWorker = badWorker || worker >= helpers.Workers();
        ++runs[job];
    });
    for (const std::atomic<int>& count : runs) {
        EXPECT_EQ(count, 1);
    }
    EXPECT_FALSE(badWorker);

    EXPECT_THROW(helpers.Run(50,
                             [](unsigned int, std::size_t job) {
                                 if (job == 17) {
                                     throw std::runtime_error("job 17");
                                 }
                             }),
                 std::runtime_error);
}

TEST(MinimizationHelpers, HelpersStayIdleWhileEveryThreadSearchesAMolecule) {
    VelkorHost::MinimizationHelpers helpers(3);
    const VelkorHost::MinimizationHelpers::Searching first(&helpers);
    const VelkorHost::MinimizationHelpers::Searching second(&helpers);
    const VelkorHost::MinimizationHelpers::Searching third(&helpers);
    std::set<unsigned int> workers;
    helpers.Run(100, [&workers](unsigned int worker, std::size_t) { workers.insert(worker); });
    EXPECT_EQ(workers, std::set<unsigned int>{0});
}

// ---------------------------------------------------------------------------
// The watched minimisation

TEST(MmffForceField, AWatchedMinimisationLeftAloneEndsWhereMinimizeDoesAndAWatchCanEndIt) {
    const auto molecule = Conformers("CCCCOC(=O)c1ccc(OC)cc1", 4);
    VelkorHost::MmffForceField field(*molecule);
    for (const Miravel::ConformerStructure& start : Structures(*molecule)) {
        Miravel::ConformerStructure plain = start;
        const double minimum = field.Minimize(plain);
        Miravel::ConformerStructure watched = start;
        int looks = 0;
        double last = 0.0;
        const VelkorHost::MmffForceField::Watched result =
            field.MinimizeWatched(watched, 10, [&](double energy, const Miravel::ConformerStructure& reached) {
                ++looks;
                last = energy;
                EXPECT_NEAR(field.Energy(reached), energy, 1e-9);
                return true;
            });
        EXPECT_GT(looks, 0);
        EXPECT_FALSE(result.stopped);
        EXPECT_NEAR(result.energy, minimum, 1e-6);
        EXPECT_LE(result.energy, last);
        for (std::size_t k = 0; k < plain.Atoms().size(); ++k) {
            EXPECT_NEAR(plain.Atoms()[k].Coord().x, watched.Atoms()[k].Coord().x, 1e-6);
        }

        Miravel::ConformerStructure stopped = start;
        double seen = 0.0;
        const VelkorHost::MmffForceField::Watched ended =
            field.MinimizeWatched(stopped, 10, [&seen](double energy, const Miravel::ConformerStructure&) {
                seen = energy;
                return false;
            });
        EXPECT_TRUE(ended.stopped);
        EXPECT_FALSE(ended.converged);
        EXPECT_NEAR(ended.energy, seen, 1e-9);  // left where the watch saw it
        EXPECT_GT(ended.energy, minimum);
    }
}

// ---------------------------------------------------------------------------
// The queue

class MinimizationQueueTest : public ::testing::Test {
protected:
    struct Offered {
        std::vector<Miravel::ConformerStructure> structures;
        std::vector<double> energies;
    };

    // Queues every raw conformer, then the rest, and returns what was
    // offered, in order.
    Offered Run(VelkorHost::MinimizationHelpers* helpers, const std::vector<Miravel::ConformerStructure>& raws,
                VelkorHost::ConformerEnsemble& ensemble, VelkorHost::MinimizationCounts* counts = nullptr,
                const VelkorHost::MinimizationChecks& checks = VelkorHost::MinimizationChecks()) {
        VelkorHost::MmffForceField field(*molecule);
        VelkorHost::MinimizationQueue queue(*molecule, field, raws.front(), ensemble, limits, helpers, checks);
        Offered offered;
        const VelkorHost::MinimizationQueue::Offer offer = [&](const Miravel::ConformerStructure& s, double e) {
            offered.structures.push_back(s);
            offered.energies.push_back(e);
            ensemble.Add(s, e);
        };
        for (const Miravel::ConformerStructure& raw : raws) {
            queue.Add(raw, offer);
        }
        queue.Flush(offer);
        if (counts != nullptr) {
            *counts = queue.Counts();
        }
        return offered;
    }

    std::unique_ptr<RDKit::RWMol> molecule = Conformers("CCCCOC(=O)c1ccc(OC)cc1", 40);
    std::vector<Miravel::ConformerStructure> raws = Structures(*molecule);
    VelkorHost::EnsembleLimits limits{10.0, 0.5, 0};
    VelkorHost::ConformerRms rms{raws.front()};

    // The raw conformers, then each twice more, shaken: those slide into
    // minima found before.
    std::vector<Miravel::ConformerStructure> ShakenCopies() const {
        std::vector<Miravel::ConformerStructure> starts = raws;
        std::mt19937 random(5);
        for (int copy = 0; copy < 2; ++copy) {
            for (const Miravel::ConformerStructure& raw : raws) {
                starts.push_back(Shaken(raw, random));
            }
        }
        return starts;
    }

    // Every atom moved by up to 0.25 A along each axis: farther from the
    // original than the queue's test of near-identical starts.
    static Miravel::ConformerStructure Shaken(const Miravel::ConformerStructure& raw, std::mt19937& random) {
        std::uniform_real_distribution<double> shake(-0.25, 0.25);
        Miravel::ConformerStructure copy = raw;
        for (Miravel::ConformerAtom& atom : copy.Atoms()) {
            const Miravel::CPoint3d at = atom.Coord();
            atom.Coord(Miravel::CPoint3d(at.x + shake(random), at.y + shake(random), at.z + shake(random)));
        }
        return copy;
    }

    // The energy of each raw conformer's minimum, minimised to the end.
    std::vector<double> Minima(const std::vector<Miravel::ConformerStructure>& starts) const {
        VelkorHost::MmffForceField field(*molecule);
        std::vector<double> minima;
        for (Miravel::ConformerStructure start : starts) {
            minima.push_back(field.Minimize(start));
        }
        return minima;
    }
};

TEST_F(MinimizationQueueTest, OffersTheSameMinimaInTheSameOrderOnAnyNumberOfThreads) {
    // What the queue leaves depends on when each batch sees the ensemble,
    // over more batches than are under way at once.
    const std::vector<Miravel::ConformerStructure> starts = ShakenCopies();
    ASSERT_GT(starts.size(), (VelkorHost::MinimizationQueue::lag + 1) * VelkorHost::MinimizationQueue::batchSize);
    VelkorHost::ConformerEnsemble alone(limits, rms);
    VelkorHost::MinimizationCounts singleCounts;
    const Offered single = Run(nullptr, starts, alone, &singleCounts);
    VelkorHost::MinimizationHelpers helpers(4);
    VelkorHost::ConformerEnsemble shared(limits, rms);
    VelkorHost::MinimizationCounts parallelCounts;
    const Offered parallel = Run(&helpers, starts, shared, &parallelCounts);
    ASSERT_FALSE(single.energies.empty());
    EXPECT_GT(singleCounts.settled, 0);
    EXPECT_EQ(singleCounts.settled, parallelCounts.settled);
    EXPECT_EQ(singleCounts.outOfWindow, parallelCounts.outOfWindow);
    ASSERT_EQ(single.energies, parallel.energies);
    VelkorHost::MmffForceField check(*molecule);
    for (std::size_t i = 0; i < single.structures.size(); ++i) {
        const std::vector<Miravel::ConformerAtom>& a = single.structures[i].Atoms();
        const std::vector<Miravel::ConformerAtom>& b = parallel.structures[i].Atoms();
        for (std::size_t k = 0; k < a.size(); ++k) {
            EXPECT_EQ(a[k].Coord().x, b[k].Coord().x);
            EXPECT_EQ(a[k].Coord().y, b[k].Coord().y);
            EXPECT_EQ(a[k].Coord().z, b[k].Coord().z);
        }
        // What is offered is the force field's energy at what is offered.
        EXPECT_NEAR(check.Energy(single.structures[i]), single.energies[i], 1e-6) << i;
    }
}

TEST_F(MinimizationQueueTest, PassesOverAStartNextToOneQueuedBefore) {
    VelkorHost::ConformerEnsemble ensemble(limits, rms);
    Miravel::ConformerStructure moved = raws[3];
    moved.Transform(Miravel::CMatrix3x3::Identity(), Miravel::CPoint3d(4.0, -1.0, 2.0));
    const std::vector<Miravel::ConformerStructure> repeated{raws[3], raws[5], moved, raws[3]};
    VelkorHost::MinimizationCounts counts;
    const Offered offered = Run(nullptr, repeated, ensemble, &counts);
    EXPECT_EQ(counts.sameStart, 2);
    EXPECT_EQ(counts.sameStart + counts.settled + counts.outOfWindow + counts.minimized, 4);
    EXPECT_EQ(offered.energies.size(), static_cast<std::size_t>(counts.minimized));
}

TEST_F(MinimizationQueueTest, LeavesConformersThatCannotReachTheWindow) {
    // An ensemble whose lowest energy lies far below anything the molecule
    // reaches: minimisations still under way at their first look are left,
    // with the careful checks too.
    for (const int conformers : {1, VelkorHost::MinimizationChecks::carefulFrom}) {
        const VelkorHost::MinimizationChecks checks = VelkorHost::MinimizationChecks::For(conformers);
        VelkorHost::ConformerEnsemble deep(limits, rms);
        deep.Add(raws.front(), -1000.0);
        VelkorHost::MinimizationCounts counts;
        Run(nullptr, raws, deep, &counts, checks);
        VelkorHost::ConformerEnsemble open(limits, rms);
        VelkorHost::MinimizationCounts openCounts;
        Run(nullptr, raws, open, &openCounts, checks);
        EXPECT_GT(counts.outOfWindow, 0) << conformers;
        EXPECT_EQ(openCounts.outOfWindow, 0) << conformers;
        EXPECT_LT(counts.minimized, openCounts.minimized) << conformers;
    }
}

TEST_F(MinimizationQueueTest, SettlesOnlyWithinTheChecksEnergyOfTheLowerMinimum) {
    const std::vector<Miravel::ConformerStructure> starts = ShakenCopies();
    VelkorHost::MinimizationChecks checks;
    VelkorHost::ConformerEnsemble quick(limits, rms);
    VelkorHost::MinimizationCounts quickCounts;
    const Offered anyEnergy = Run(nullptr, starts, quick, &quickCounts, checks);
    // Under way, a conformer lies above the minimum it slides into. Only
    // copies minimised alongside, within a tie of each other at their calm
    // look, still leave the minimum to the first.
    checks.settleEnergy = 0.0;
    VelkorHost::ConformerEnsemble none(limits, rms);
    VelkorHost::MinimizationCounts noneCounts;
    const Offered atNoEnergy = Run(nullptr, starts, none, &noneCounts, checks);
    EXPECT_LT(noneCounts.settled, quickCounts.settled);
    EXPECT_GT(atNoEnergy.energies.size(), anyEnergy.energies.size());
    EXPECT_NEAR(none.LowestEnergy(), quick.LowestEnergy(), 1e-6);
}

TEST_F(MinimizationQueueTest, LeavesConformersHeadingIntoAMinimumAboveTheWindow) {
    // The window's ceiling just below the molecule's lowest minimum, closer
    // than the hopeless test's margin: every minimum is found and refused,
    // and the shaken copies that slide back into one are left on the way.
    VelkorHost::ConformerEnsemble open(limits, rms);
    Run(nullptr, raws, open);
    const std::vector<Miravel::ConformerStructure> starts = ShakenCopies();
    VelkorHost::ConformerEnsemble low(limits, rms);
    low.Add(raws.front(), open.LowestEnergy() - limits.energyWindow - 0.5);
    VelkorHost::MinimizationCounts counts;
    Run(nullptr, starts, low, &counts);
    const int copies = static_cast<int>(starts.size() - raws.size());
    EXPECT_EQ(low.Conformers().size(), 1u);
    // Most copies are left, whereas each would otherwise be minimised on
    // to its refused minimum.
    EXPECT_GT(counts.outOfWindow, copies / 2);
    EXPECT_LT(counts.minimized, static_cast<int>(raws.size()) + copies / 2);
}

TEST_F(MinimizationQueueTest, CalmCopiesOfOneMinimumInOneBatchLeaveItToTheFirstOnAnyNumberOfThreads) {
    // One batch and an empty ensemble: only the conformers minimised
    // alongside can tell a copy that its minimum is being found already.
    std::mt19937 random(3);
    std::vector<Miravel::ConformerStructure> starts{raws[3]};
    while (starts.size() < VelkorHost::MinimizationQueue::firstBatchSize) {
        starts.push_back(Shaken(raws[3], random));
    }
    VelkorHost::ConformerEnsemble alone(limits, rms);
    VelkorHost::MinimizationCounts counts;
    const Offered single = Run(nullptr, starts, alone, &counts);
    EXPECT_EQ(counts.sameStart, 0);
    EXPECT_GT(counts.settled, 0);
    EXPECT_EQ(counts.settled + counts.minimized, static_cast<int>(starts.size()));
    // The first copy goes on; what the others would have reached lies
    // within the tie of its minimum at most below it.
    const std::vector<double> minima = Minima(starts);
    ASSERT_FALSE(single.energies.empty());
    EXPECT_NEAR(single.energies.front(), minima.front(), 1e-6);
    EXPECT_LT(alone.LowestEnergy(), *std::min_element(minima.begin(), minima.end()) + 0.2);

    VelkorHost::MinimizationHelpers helpers(4);
    VelkorHost::ConformerEnsemble shared(limits, rms);
    VelkorHost::MinimizationCounts parallelCounts;
    const Offered parallel = Run(&helpers, starts, shared, &parallelCounts);
    EXPECT_EQ(parallelCounts.settled, counts.settled);
    EXPECT_EQ(parallel.energies, single.energies);
}

TEST_F(MinimizationQueueTest, LeavesCalmConformersFarAboveAMinimumFoundAlongside) {
    // A narrow window, and in one batch the raw conformer with the lowest
    // minimum first, then conformers whose minima lie far above it: the
    // ensemble is empty while they are minimised, so only the first one's
    // energy can tell them that they cannot enter.
    molecule = Conformers("CCCCOC(=O)c1ccccc1O", 40);  // an OH turned from the ester costs 5 kcal/mol or more
    raws = Structures(*molecule);
    VelkorHost::ConformerRms salicylateRms(raws.front());
    limits.energyWindow = 0.5;
    const std::vector<double> minima = Minima(raws);
    const std::size_t lowest =
        static_cast<std::size_t>(std::min_element(minima.begin(), minima.end()) - minima.begin());
    std::vector<Miravel::ConformerStructure> starts{raws[lowest]};
    for (std::size_t k = 0; k < raws.size() && starts.size() < VelkorHost::MinimizationQueue::firstBatchSize; ++k) {
        if (minima[k] > minima[lowest] + 5.0) {
            starts.push_back(raws[k]);
        }
    }
    ASSERT_EQ(starts.size(), VelkorHost::MinimizationQueue::firstBatchSize);
    VelkorHost::ConformerEnsemble ensemble(limits, salicylateRms);
    VelkorHost::MinimizationCounts counts;
    const Offered offered = Run(nullptr, starts, ensemble, &counts);
    EXPECT_EQ(counts.outOfWindow, static_cast<int>(starts.size()) - 1);
    ASSERT_EQ(offered.energies.size(), 1u);
    EXPECT_NEAR(offered.energies.front(), minima[lowest], 1e-6);
}

}  // namespace
