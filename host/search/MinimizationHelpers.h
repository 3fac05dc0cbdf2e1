// Threads that lend a molecule's search a hand with its minimisations while
// fewer molecules are searched than there are threads. Together with the
// threads searching molecules at most `threads` of them work at a time.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace VelkorHost {

class MinimizationHelpers {
public:
    // A job's work, told which worker runs it: 0 for the thread that asked,
    // 1 to Workers() - 1 for the helpers.
    using Work = std::function<void(unsigned int worker, std::size_t job)>;

    // Starts threads - 1 helpers (none for one thread). Throws
    // ThreadStartError, with none left running, when the system refuses one.
    explicit MinimizationHelpers(unsigned int threads);
    MinimizationHelpers(const MinimizationHelpers&) = delete;
    MinimizationHelpers& operator=(const MinimizationHelpers&) = delete;
    ~MinimizationHelpers();

    unsigned int Workers() const { return threads; }

    // Counts the thread as busy with a molecule while it lives; helpers only
    // take jobs when threads are left over.
    class Searching {
    public:
        explicit Searching(MinimizationHelpers* helpers);
        Searching(const Searching&) = delete;
        Searching& operator=(const Searching&) = delete;
        ~Searching();

    private:
        MinimizationHelpers* helpers;
    };

    // Jobs handed to the helpers by Start, until Wait has returned.
    class Batch {
    public:
        Batch() = default;
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        friend class MinimizationHelpers;
        std::size_t count = 0;
        std::size_t next = 0;
        std::size_t done = 0;
        Work work;
        // Whose batch it is: the thread waiting for one of them runs the
        // untaken jobs of all.
        const void* owner = nullptr;
        std::exception_ptr error;
    };

    // Hands jobs 0 to count - 1 to idle helpers and returns at once; the
    // batch must stay put until Wait(batch) has returned.
    void Start(Batch& batch, std::size_t count, Work work, const void* owner);
    // Runs the untaken jobs of the owner's batches, oldest first, on the
    // calling thread (as worker 0) until this batch is done; rethrows the
    // first exception of one of its jobs.
    void Wait(Batch& batch);
    // Start and Wait.
    void Run(std::size_t count, const Work& work);

private:
    void Help(unsigned int worker);
    // Tells the helpers to return.
    void Close();
    // The oldest batch with an untaken job (of `owner`, unless null).
    Batch* Available(const void* owner = nullptr);
    // Runs one job of the batch, lock released meanwhile.
    void RunJob(std::unique_lock<std::mutex>& lock, Batch& batch, unsigned int worker);

    unsigned int threads;
    std::vector<std::thread> helpers;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Batch*> batches;
    // Threads searching a molecule plus helpers running a job.
    unsigned int busy = 0;
    bool closing = false;
};

}  // namespace VelkorHost
