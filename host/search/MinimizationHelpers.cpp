/*
 * Shares batches of numbered jobs among a fixed set of threads. Start queues a batch, helpers and
 * the thread in Wait claim its jobs one at a time, and Wait returns once all have ended. One mutex
 * guards the batch list, the job counters and the count of busy threads. A started batch must stay
 * alive until its Wait returns.
 */
#include "MinimizationHelpers.h"

#include <algorithm>
#include <utility>

#include "ThreadStart.h"

namespace VelkorHost {

MinimizationHelpers::MinimizationHelpers(unsigned int threads_) : threads(std::max(threads_, 1u)) {
    StartThreads(
        helpers, 1, threads, [this](unsigned int worker) { Help(worker); }, [this] { Close(); });
}

MinimizationHelpers::~MinimizationHelpers() {
    Close();
    for (std::thread& helper : helpers) {
        helper.join();
    }
}

void MinimizationHelpers::Close() {
    {
        const std::lock_guard<std::mutex> lock(mutex);
        closing = true;
    }
    changed.notify_all();
}

MinimizationHelpers::Searching::Searching(MinimizationHelpers* helpers_) : helpers(helpers_) {
    if (helpers != nullptr) {
        const std::lock_guard<std::mutex> lock(helpers->mutex);
        ++helpers->busy;
    }
}

MinimizationHelpers::Searching::~Searching() {
    if (helpers != nullptr) {
        {
            const std::lock_guard<std::mutex> lock(helpers->mutex);
            --helpers->busy;
        }
        // With threads at 4 and four searches running, busy is 4 and helpers sleep; when one
        // search ends it drops to 3 and one helper may take a job.
        helpers->changed.notify_all();
    }
}

MinimizationHelpers::Batch* MinimizationHelpers::Available(const void* owner) {
    for (Batch* batch : batches) {
        if (batch->next < batch->count && (owner == nullptr || batch->owner == owner)) {
            return batch;
        }
    }
    return nullptr;
}

void MinimizationHelpers::RunJob(std::unique_lock<std::mutex>& lock, Batch& batch, unsigned int worker) {
    const std::size_t job = batch.next++;
    lock.unlock();
    std::exception_ptr error;
    try {
        batch.work(worker, job);
    } catch (...) {
        error = std::current_exception();
    }
    lock.lock();
    // The first exception is kept for Wait; a failed job still counts as done, or Wait would never
    // end.
    if (error && !batch.error) {
        batch.error = error;
    }
    ++batch.done;
}

void MinimizationHelpers::Start(Batch& batch, std::size_t count, Work work, const void* owner) {
    batch.count = count;
    batch.next = 0;
    batch.done = 0;
    batch.work = std::move(work);
    batch.owner = owner;
    batch.error = nullptr;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        batches.push_back(&batch);
    }
    changed.notify_all();
}

void MinimizationHelpers::Wait(Batch& batch) {
    std::unique_lock<std::mutex> lock(mutex);
    while (batch.done < batch.count) {
        // The waiting thread takes jobs as worker 0, so its batch finishes even when no helper is
        // free.
        Batch* own = Available(batch.owner);
        if (own != nullptr) {
            RunJob(lock, *own, 0);
        } else {
            changed.wait(lock);
        }
    }
    // Unlisted before the rethrow, because the batch may live on the caller's stack, as in Run.
    batches.erase(std::find(batches.begin(), batches.end(), &batch));
    if (batch.error) {
        std::rethrow_exception(batch.error);
    }
}

void MinimizationHelpers::Run(std::size_t count, const Work& work) {
    Batch batch;
    Start(batch, count, work, &batch);
    Wait(batch);
}

void MinimizationHelpers::Help(unsigned int worker) {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        changed.wait(lock, [this] { return closing || (busy < threads && Available() != nullptr); });
        if (closing) {
            return;
        }
        Batch& batch = *Available();
        ++busy;
        RunJob(lock, batch, worker);
        --busy;
        // Wakes a Wait whose last job this was, and helpers held back by the busy limit.
        changed.notify_all();
    }
}

}  // namespace VelkorHost
