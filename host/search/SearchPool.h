// Searches molecules on several threads, one searcher (and so one search
// object) per thread, and hands the outcomes back in the order the
// molecules came in.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "MinimizationHelpers.h"
#include "MoleculeSearch.h"

namespace VelkorHost {

class SearchPool {
public:
    using Emit = std::function<void(MoleculeOutcome&)>;

    // With one thread the searches run on the caller's thread. Throws
    // ThreadStartError, with no thread left running, when the system
    // refuses one.
    SearchPool(unsigned int threads, const SearchSettings& settings, SearchProgress& progress);
    SearchPool(const SearchPool&) = delete;
    SearchPool& operator=(const SearchPool&) = delete;
    // Waits for the searches under way; outcomes not collected are dropped.
    ~SearchPool();

    // Queues the molecule (taking it out of the record). Outcomes that are
    // ready in order go to `emit` on the caller's thread. Returns once a
    // thread is free to take the next molecule, so that no thread waits for
    // work while a slow molecule holds up the output; finished outcomes are
    // buffered meanwhile (up to a limit, then it waits for the slow one).
    void Submit(MoleculeRecord& record, const Emit& emit);
    // Waits for every molecule and emits the rest.
    void Finish(const Emit& emit);

private:
    void Work(unsigned int thread);
    // Tells the workers to return, dropping the molecules not yet taken.
    void Close();
    // Emits the outcomes that are ready in order; with `wait`, first waits
    // until the next one is. Called with the lock held.
    void EmitReady(std::unique_lock<std::mutex>& lock, const Emit& emit, bool wait);

    // Outlives the searchers, which use it.
    std::unique_ptr<MinimizationHelpers> helpers;
    std::vector<std::unique_ptr<MoleculeSearcher>> searchers;
    std::vector<std::thread> workers;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::pair<std::size_t, MoleculeRecord>> queue;
    std::map<std::size_t, MoleculeOutcome> finished;
    std::size_t submitted = 0;
    std::size_t emitted = 0;
    // Atom positions held by the finished outcomes.
    std::size_t bufferedAtoms = 0;
    bool closing = false;
};

}  // namespace VelkorHost
