// Ctrl-C (SIGINT) or SIGTERM during a search: the first one asks every
// search to stop and keep what it has; a second one ends the process at
// once, as usual.
#pragma once

namespace VelkorHost {

// Installs the handlers for its lifetime (one at a time).
class InterruptSignal {
public:
    InterruptSignal();
    InterruptSignal(const InterruptSignal&) = delete;
    InterruptSignal& operator=(const InterruptSignal&) = delete;
    ~InterruptSignal();

    // True once a signal arrived; safe on any thread.
    static bool Received();
    // The exit status of a process ended by that signal (128 + its number),
    // or 0 when none arrived.
    static int ExitStatus();
};

}  // namespace VelkorHost
