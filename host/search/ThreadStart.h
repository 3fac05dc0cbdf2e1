// Starting a group of threads all or none: when the system refuses one
// (a process limit, no memory), those already running are stopped and
// joined before the error goes on, so that nothing is left waiting on a
// condition variable that is about to go away.
#pragma once

#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace VelkorHost {

// The system refused a thread; the message says how many were asked.
class ThreadStartError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Appends threads running body(first) to body(end - 1). When one cannot
// be started, calls `stop` (which must make every running body return),
// joins them, empties `threads` and throws ThreadStartError.
void StartThreads(std::vector<std::thread>& threads, unsigned int first, unsigned int end,
                  const std::function<void(unsigned int)>& body, const std::function<void()>& stop);

}  // namespace VelkorHost
