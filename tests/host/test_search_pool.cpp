// The pool that searches molecules on several threads: outcomes in the
// order the molecules came, the same on any number of threads, a failed
// molecule among the others, an error of the caller's output passed on,
// and a stop request.
#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <GraphMol/Conformer.h>
#include <gtest/gtest.h>

#include "EmbeddedMolecule.h"
#include "SearchPool.h"

namespace {

using VelkorHost::MoleculeOutcome;
using VelkorHost::SearchPool;
using VelkorHost::SearchSettings;

// Chains of different lengths, so that the molecules finish out of order.
const char* const molecules[] = {"CCCCCCCO", "CCO", "CCCCOC", "CC(C)CCO", "OCCCCN", "CCCC", "CCOCCOC"};
constexpr std::size_t moleculeCount = sizeof(molecules) / sizeof(molecules[0]);

// The index counts from 1, so molecules[2] gets index 3, and the tests compare the emitted index
// with k + 1 to check the order. The title is the SMILES itself, so an error text can name its
// molecule.
VelkorHost::MoleculeRecord Record(std::size_t k) {
    VelkorHost::MoleculeRecord record;
    record.location = {"pool", static_cast<int>(k + 1), molecules[k]};
    record.molecule = Embedded(molecules[k]);
    return record;
}

// The seed is fixed because the outcomes of separate searches are compared number for number.
SearchSettings Settings() {
    SearchSettings settings = VelkorHost::DefaultSearchSettings(VelkorHost::SearchMethod::Random);
    settings.conformers = 30;
    settings.seed = 3;
    return settings;
}

// What the output would show of an outcome.
struct Seen {
    int index = 0;
    std::string title;
    std::string error;
    int generated = 0;
    int minimized = 0;
    VelkorHost::EnsembleClient::Stop stop = VelkorHost::EnsembleClient::Stop::None;
    std::vector<double> energies;
    // Flat x, y, z of the kept conformers one after another: with n atoms each, conformer c starts
    // at 3 * n * c.
    std::vector<double> positions;

    // Copies the values out, so a Seen stays valid after the callback that received the outcome
    // has returned.
    explicit Seen(const MoleculeOutcome& outcome)
        : index(outcome.location.index),
          title(outcome.location.title),
          error(outcome.error),
          generated(outcome.generated),
          minimized(outcome.minimized),
          stop(outcome.stop) {
        for (const VelkorHost::KeptConformer& kept : outcome.conformers) {
            energies.push_back(kept.energy);
            for (const Miravel::ConformerAtom& atom : kept.structure.Atoms()) {
                positions.insert(positions.end(), {atom.Coord().x, atom.Coord().y, atom.Coord().z});
            }
        }
    }
};

// Submits `records` to a pool of `threads` and collects what it emits.
std::vector<Seen> Searched(std::vector<VelkorHost::MoleculeRecord>& records, unsigned int threads,
                           const SearchSettings& settings, const SearchPool::Emit& also = {}) {
    VelkorHost::SearchProgress progress(VelkorHost::SearchProgress::Style::Silent);
    std::vector<Seen> seen;
    // The outcome is stored before `also` may throw; `also` is empty by default, hence the test.
    // The vector has no lock, so this counts on the pool making one call at a time.
    const SearchPool::Emit emit = [&](MoleculeOutcome& outcome) {
        seen.emplace_back(outcome);
        if (also) also(outcome);
    };
    // Declared last and so destroyed first, also when an exception leaves this function: the
    // progress and the callback outlive the pool.
    SearchPool pool(threads, settings, progress);
    for (VelkorHost::MoleculeRecord& record : records) {
        pool.Submit(record, emit);
    }
    // Submit may already have emitted some outcomes; the rest come out here, so `seen` is complete
    // only after this call.
    pool.Finish(emit);
    return seen;
}

std::vector<VelkorHost::MoleculeRecord> Records() {
    std::vector<VelkorHost::MoleculeRecord> records;
    for (std::size_t k = 0; k < moleculeCount; ++k) records.push_back(Record(k));
    return records;
}

TEST(SearchPool, EmitsInInputOrderTheSameOutcomesOnAnyNumberOfThreads) {
    std::vector<VelkorHost::MoleculeRecord> records = Records();
    const std::vector<Seen> alone = Searched(records, 1, Settings());
    ASSERT_EQ(alone.size(), moleculeCount);
    for (std::size_t k = 0; k < moleculeCount; ++k) {
        EXPECT_EQ(alone[k].index, static_cast<int>(k + 1));
        EXPECT_EQ(alone[k].title, molecules[k]);
        EXPECT_EQ(alone[k].error, "");
        // Two empty lists would compare equal below, so the reference run must have kept something
        // for each molecule.
        EXPECT_FALSE(alone[k].energies.empty()) << molecules[k];
    }
    for (const unsigned int threads : {2u, 3u, 8u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        // Searched takes the records by non-const reference, so each run starts from newly
        // embedded ones.
        records = Records();
        const std::vector<Seen> pooled = Searched(records, threads, Settings());
        ASSERT_EQ(pooled.size(), moleculeCount);
        for (std::size_t k = 0; k < moleculeCount; ++k) {
            SCOPED_TRACE(molecules[k]);
            EXPECT_EQ(pooled[k].index, alone[k].index);
            EXPECT_EQ(pooled[k].generated, alone[k].generated);
            EXPECT_EQ(pooled[k].minimized, alone[k].minimized);
            // Exact equality, with no tolerance: a result that depended on how the threads were
            // scheduled would differ.
            EXPECT_EQ(pooled[k].energies, alone[k].energies);
            EXPECT_EQ(pooled[k].positions, alone[k].positions);
        }
    }
}

TEST(SearchPool, AFailedMoleculeTakesItsPlaceAndTheOthersGoOn) {
    for (const unsigned int threads : {1u, 3u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        std::vector<VelkorHost::MoleculeRecord> records = Records();
        // Every atom of the third molecule at one place.
        for (RDGeom::Point3D& p : records[2].molecule->getConformer().getPositions()) p = RDGeom::Point3D();
        const std::vector<Seen> seen = Searched(records, threads, Settings());
        // A failed molecule still yields an outcome, so seven come back and not six.
        ASSERT_EQ(seen.size(), moleculeCount);
        for (std::size_t k = 0; k < moleculeCount; ++k) {
            EXPECT_EQ(seen[k].index, static_cast<int>(k + 1));
            // At k = 2 (CCCCOC) there is an error text and no conformer, at the other k the
            // reverse, so the failure neither spreads nor shifts its neighbours.
            EXPECT_EQ(seen[k].error.empty(), k != 2) << molecules[k] << ": " << seen[k].error;
            EXPECT_EQ(seen[k].energies.empty(), k == 2) << molecules[k];
        }
    }
}

TEST(SearchPool, TheFirstErrorOfTheOutputReachesTheCallerAndThePoolWindsDown) {
    for (const unsigned int threads : {1u, 2u, 4u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        std::vector<VelkorHost::MoleculeRecord> records = Records();
        int calls = 0;
        // Index 1 passes and index 2 throws. Later indices would throw too, each with its own
        // title, so the message shows which error got through and `calls` shows whether the output
        // was tried again.
        const SearchPool::Emit failing = [&](MoleculeOutcome& outcome) {
            ++calls;
            if (outcome.location.index >= 2) throw std::runtime_error("write failed at " + outcome.location.title);
        };
        try {
            Searched(records, threads, Settings(), failing);
            ADD_FAILURE() << "the output's error was lost";
        } catch (const std::runtime_error& error) {
            // molecules[1] carries index 2, so the text must be "write failed at CCO".
            EXPECT_EQ(std::string(error.what()), std::string("write failed at ") + molecules[1]);
        }
        // No outcome reached the output after the one that failed.
        EXPECT_EQ(calls, 2);
    }
}

TEST(SearchPool, AStopRequestEndsEverySearchAndEveryMoleculeIsStillEmitted) {
    for (const unsigned int threads : {1u, 3u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        // Asked before the first molecule: each search stops at once.
        std::atomic<bool> stop{true};
        SearchSettings settings = Settings();
        // The settings hold a pointer, so `stop` must outlive the searches, and clearing it
        // further down also applies to the pool that reuses these settings.
        settings.client.stopRequest = &stop;
        std::vector<VelkorHost::MoleculeRecord> records = Records();
        const std::vector<Seen> stopped = Searched(records, threads, settings);
        ASSERT_EQ(stopped.size(), moleculeCount);
        for (std::size_t k = 0; k < moleculeCount; ++k) {
            EXPECT_EQ(stopped[k].index, static_cast<int>(k + 1));
            EXPECT_EQ(stopped[k].stop, VelkorHost::EnsembleClient::Stop::Interrupt) << molecules[k];
        }

        // Asked by the output on the first outcome: every molecule
        // submitted after that is stopped, the others may be finished.
        stop = false;
        VelkorHost::SearchProgress progress(VelkorHost::SearchProgress::Style::Silent);
        std::vector<Seen> late;
        const SearchPool::Emit emit = [&](MoleculeOutcome& outcome) {
            late.emplace_back(outcome);
            stop = true;
        };
        std::size_t submittedBeforeStop = 0;
        {
            SearchPool pool(threads, settings, progress);
            for (std::size_t k = 0; k < moleculeCount; ++k) {
                // Ends as the last k whose Submit began with the flag seen clear. If the flag goes
                // up during Submit of k = 2, the value stays 2 and molecules 3 to 6 must be
                // interrupted. Molecule 2 itself may go either way, which is why the check below
                // uses k > submittedBeforeStop.
                if (!stop) submittedBeforeStop = k;
                // The record lives for one turn of the loop, while its search may end later, so
                // Submit must not depend on it after returning.
                VelkorHost::MoleculeRecord record = Record(k);
                pool.Submit(record, emit);
            }
            pool.Finish(emit);
        }
        ASSERT_EQ(late.size(), moleculeCount);
        // The flag stays clear until this outcome reaches the callback, so nothing could have
        // interrupted its search.
        EXPECT_EQ(late.front().stop, VelkorHost::EnsembleClient::Stop::None);
        for (std::size_t k = 0; k < moleculeCount; ++k) {
            EXPECT_EQ(late[k].index, static_cast<int>(k + 1));
            if (k > submittedBeforeStop) {
                EXPECT_EQ(late[k].stop, VelkorHost::EnsembleClient::Stop::Interrupt) << molecules[k];
            }
        }
        // With one thread the first outcome is emitted inside the first Submit, so the flag is up
        // before k = 1 and the other six molecules must all be interrupted.
        if (threads == 1) {
            EXPECT_EQ(submittedBeforeStop, 0u);
        }
    }
}

}  // namespace
