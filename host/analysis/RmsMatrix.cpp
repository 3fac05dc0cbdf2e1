/*
 * Fills the condensed matrix by superposing each conformer on those before it. One aligner is
 * built and tried on the calling thread, then helper threads with their own aligners join it in
 * taking rows from a shared atomic counter. Coordinates are shared and only read; printed lines
 * and the first exception are gathered under a mutex. The outcome is settled after every thread
 * has been joined.
 */
#include "RmsMatrix.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>

#include "MoleculeConversion.h"

namespace VelkorHost {

namespace {

void AddOnce(std::vector<std::string>& lines, const std::vector<std::string>& more) {
    for (const std::string& line : more) {
        if (std::find(lines.begin(), lines.end(), line) == lines.end()) {
            lines.push_back(line);
        }
    }
}

}  // namespace

RmsMatrix ConformerRmsMatrix(const RDKit::ROMol& molecule, const std::vector<int>& conformerIds,
                             const AlignOptions& options, unsigned int threads, std::vector<std::string>& printed,
                             bool (*stop)()) {
    const std::size_t count = conformerIds.size();
    RmsMatrix matrix(count);
    if (count < 2) {
        return matrix;
    }
    AlignOptions unchecked = options;
    unchecked.checkReference = false;
    auto first = std::make_unique<MoleculeAligner>(molecule, unchecked, conformerIds.front(), printed);
    std::vector<Miravel::ConformerStructure> structures;
    structures.reserve(count);
    for (const int id : conformerIds) {
        // Extracted once, with the atoms the first aligner reports, and then used by all threads.
        structures.push_back(ToAtoms(molecule, first->ReferenceAtoms(), id));
    }
    // The first conformer onto itself checks the molecule on the caller's
    // thread, so that what the library refuses is thrown before any thread
    // starts.
    first->AlignStructure(structures.front(), printed);

    if (threads == 0) {
        threads = std::max(1u, std::thread::hardware_concurrency());
    }
    // Rows grow longer with their index: the longest are handed out first.
    std::atomic<std::size_t> rowsTaken{0};
    std::atomic<bool> stopped{false};
    std::mutex mutex;
    std::exception_ptr failure;
    std::vector<double>& values = matrix.Condensed();
    auto work = [&](MoleculeAligner& aligner) {
        std::vector<std::string> lines;
        try {
            for (;;) {
                if (stop != nullptr && stop()) {
                    stopped = true;
                    break;
                }
                const std::size_t taken = rowsTaken.fetch_add(1);
                // Row 0 has no pairs. With 4 conformers, taken 0, 1 and 2 give rows 3, 2 and 1,
                // and 3 ends the loop.
                if (taken + 1 >= count) {
                    break;
                }
                const std::size_t row = count - 1 - taken;
                aligner.SetReferencePositions(structures[row]);
                // Row 3 starts at offset 3, after (1,0), (2,0) and (2,1). Rows never overlap, so
                // threads write without a lock.
                double* out = values.data() + row * (row - 1) / 2;
                for (std::size_t column = 0; column < row; ++column) {
                    out[column] = aligner.AlignStructure(structures[column], lines).rms;
                }
            }
        } catch (...) {
            // Exhausts the counter so that the other threads end after their current row. The
            // exception must not leave a helper thread, which would terminate the program.
            rowsTaken = count;
            const std::lock_guard<std::mutex> lock(mutex);
            if (!failure) {
                failure = std::current_exception();
            }
        }
        const std::lock_guard<std::mutex> lock(mutex);
        AddOnce(printed, lines);
    };

    // No more threads than the count - 1 rows, less one because the caller works too.
    const unsigned int helpers = static_cast<unsigned int>(std::min<std::size_t>(threads, count - 1)) - 1;
    std::vector<std::unique_ptr<MoleculeAligner>> aligners;
    for (unsigned int k = 0; k < helpers; ++k) {
        std::vector<std::string> lines;
        // Built before any thread starts, so a throw here leaves none running unjoined.
        aligners.push_back(std::make_unique<MoleculeAligner>(molecule, unchecked, conformerIds.front(), lines));
    }
    std::vector<std::thread> pool;
    for (unsigned int k = 0; k < helpers; ++k) {
        pool.emplace_back(work, std::ref(*aligners[k]));
    }
    work(*first);
    for (std::thread& thread : pool) {
        thread.join();
    }
    // A failure takes precedence over a requested stop.
    if (failure) {
        std::rethrow_exception(failure);
    }
    if (stopped) {
        throw RmsMatrixStopped{};
    }
    return matrix;
}

}  // namespace VelkorHost
