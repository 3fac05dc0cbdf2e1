#include "MinimizationHelpers.h"

#include <algorithm>

namespace VelkorHost {

MinimizationHelpers::MinimizationHelpers(unsigned int threads_) : threads(std::max(threads_, 1u)) {
    for (unsigned int worker = 1; worker < threads; ++worker) {
        helpers.emplace_back(&MinimizationHelpers::Help, this, worker);
    }
}

MinimizationHelpers::~MinimizationHelpers() {
    {
        const std::lock_guard<std::mutex> lock(mutex);
        closing = true;
    }
    changed.notify_all();
    for (std::thread& helper : helpers) {
        helper.join();
    }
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
        helpers->changed.notify_all();
    }
}

MinimizationHelpers::Batch* MinimizationHelpers::Available() {
    for (Batch* batch : batches) {
        if (batch->next < batch->count) {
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
        (*batch.work)(worker, job);
    } catch (...) {
        error = std::current_exception();
    }
    lock.lock();
    if (error && !batch.error) {
        batch.error = error;
    }
    ++batch.done;
}

void MinimizationHelpers::Run(std::size_t count, const Work& work) {
    Batch batch;
    batch.count = count;
    batch.work = &work;
    std::unique_lock<std::mutex> lock(mutex);
    batches.push_back(&batch);
    changed.notify_all();
    while (batch.next < batch.count) {
        RunJob(lock, batch, 0);
    }
    changed.wait(lock, [&batch] { return batch.done == batch.count; });
    batches.erase(std::find(batches.begin(), batches.end(), &batch));
    if (batch.error) {
        std::rethrow_exception(batch.error);
    }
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
        changed.notify_all();
    }
}

}  // namespace VelkorHost
