// Ctrl-C during a search: the first SIGINT asks every search to stop and
// keep what it has; a second one ends the process at once, as usual.
#pragma once

namespace VelkorApp {

// Installs the handler for its lifetime (one at a time).
class InterruptSignal {
public:
    InterruptSignal();
    InterruptSignal(const InterruptSignal&) = delete;
    InterruptSignal& operator=(const InterruptSignal&) = delete;
    ~InterruptSignal();

    // True once SIGINT arrived; safe on any thread.
    static bool Received();
};

}  // namespace VelkorApp
