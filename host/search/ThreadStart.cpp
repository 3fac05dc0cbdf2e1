/*
 * Launches a group of threads as a unit, turning a failure part-way into a stop, a join and a
 * single exception that carries the cause.
 */
#include "ThreadStart.h"

#include <string>
#include <system_error>

namespace VelkorHost {

// `first` must not exceed `end`, because their unsigned difference sizes the reservation; 2 and 5
// run bodies 2, 3 and 4.
void StartThreads(std::vector<std::thread>& threads, unsigned int first, unsigned int end,
                  const std::function<void(unsigned int)>& body, const std::function<void()>& stop) {
    try {
        threads.reserve(threads.size() + (end - first));
        for (unsigned int k = first; k < end; ++k) {
            threads.emplace_back(body, k);
        }
    } catch (const std::exception& error) {
        // Counted before the vector is emptied, since the message needs it; `stop` comes before
        // the joins, which could otherwise wait forever.
        const std::size_t started = threads.size();
        stop();
        for (std::thread& thread : threads) {
            thread.join();
        }
        threads.clear();
        const auto* system = dynamic_cast<const std::system_error*>(&error);
        const std::string reason = system != nullptr ? system->code().message() : error.what();
        throw ThreadStartError("cannot start " + std::to_string(end - first) + " threads (" + std::to_string(started) +
                               " started): " + reason);
    }
}

}  // namespace VelkorHost
