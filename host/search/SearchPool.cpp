#include "SearchPool.h"

#include <algorithm>

#include "ThreadStart.h"

namespace VelkorHost {

namespace {

// Finished molecules waiting for their turn hold at most about this many
// atom positions (some hundred megabytes) before the reading pauses.
constexpr std::size_t bufferLimit = std::size_t(1) << 22;

// What a finished molecule holds: its conformers' atoms and its own.
std::size_t BufferedAtoms(const MoleculeOutcome& outcome) {
    const std::size_t atoms = outcome.molecule ? outcome.molecule->getNumAtoms() : 0;
    return (outcome.conformers.size() + 1) * std::max<std::size_t>(atoms, 1);
}

}  // namespace

SearchPool::SearchPool(unsigned int threads, const SearchSettings& settings, SearchProgress& progress) {
    // Threads without a molecule of their own help with the minimisations
    // of the others.
    if (threads > 1) {
        helpers = std::make_unique<MinimizationHelpers>(threads);
    }
    for (unsigned int i = 0; i < std::max(threads, 1u); ++i) {
        searchers.push_back(std::make_unique<MoleculeSearcher>(settings, progress, helpers.get()));
    }
    if (threads > 1) {
        StartThreads(
            workers, 0, threads, [this](unsigned int thread) { Work(thread); }, [this] { Close(); });
    }
}

SearchPool::~SearchPool() {
    Close();
    for (std::thread& worker : workers) {
        worker.join();
    }
}

void SearchPool::Close() {
    {
        const std::lock_guard<std::mutex> lock(mutex);
        closing = true;
        queue.clear();
    }
    changed.notify_all();
}

void SearchPool::Submit(MoleculeRecord& record, const Emit& emit) {
    if (workers.empty()) {
        MoleculeOutcome outcome = searchers.front()->Search(record);
        emit(outcome);
        return;
    }
    std::unique_lock<std::mutex> lock(mutex);
    queue.emplace_back(submitted++, std::move(record));
    changed.notify_all();
    // A molecule waiting for every thread keeps them all busy; the file is
    // read no further ahead. Finished molecules wait for their turn in the
    // output, however slow one before them is, until they fill the buffer.
    for (;;) {
        EmitReady(lock, emit, false);
        const bool bufferFull = !finished.empty() && bufferedAtoms >= bufferLimit;
        if (queue.size() < workers.size() && !bufferFull) {
            return;
        }
        changed.wait(lock);
    }
}

void SearchPool::Finish(const Emit& emit) {
    std::unique_lock<std::mutex> lock(mutex);
    while (emitted < submitted) {
        EmitReady(lock, emit, true);
    }
}

void SearchPool::EmitReady(std::unique_lock<std::mutex>& lock, const Emit& emit, bool wait) {
    if (wait) {
        changed.wait(lock, [this] { return finished.count(emitted) != 0; });
    }
    for (auto next = finished.find(emitted); next != finished.end(); next = finished.find(emitted)) {
        MoleculeOutcome outcome = std::move(next->second);
        bufferedAtoms -= BufferedAtoms(outcome);
        finished.erase(next);
        ++emitted;
        lock.unlock();
        emit(outcome);
        lock.lock();
    }
}

void SearchPool::Work(unsigned int thread) {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        changed.wait(lock, [this] { return closing || !queue.empty(); });
        if (closing) {
            return;
        }
        std::pair<std::size_t, MoleculeRecord> task = std::move(queue.front());
        queue.pop_front();
        changed.notify_all();  // room for the next molecule
        lock.unlock();
        MoleculeOutcome outcome = searchers[thread]->Search(task.second);
        lock.lock();
        bufferedAtoms += BufferedAtoms(outcome);
        finished.emplace(task.first, std::move(outcome));
        changed.notify_all();
    }
}

}  // namespace VelkorHost
