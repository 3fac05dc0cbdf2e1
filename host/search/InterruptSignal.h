// The signals that end a run early: Ctrl-C (SIGINT), SIGTERM, SIGHUP and a
// closed standard output (SIGPIPE, or a write that fails with EPIPE). The
// first one asks every search to stop and keep what it has, so that the
// finished results are written complete. A second SIGINT, SIGTERM or SIGHUP
// ends the process at once, as usual, after removing the temporary files of
// unfinished outputs. SIGPIPE never ends it at once: it comes again with
// every write to the closed output. A SIGINT, SIGTERM or SIGHUP that the
// process was started to ignore (under nohup, as a background job) is left
// ignored.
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
    // The first signal's number, or 0.
    static int Number();
    // The exit status of a process ended by that signal (128 + its number),
    // or 0 when none arrived.
    static int ExitStatus();
    // Standard output is closed although no SIGPIPE came (the signal was
    // ignored): counts as SIGPIPE.
    static void OutputClosed();
    // What the user is told, as "interrupted (SIGINT)": the cause by name.
    static const char* Description();
};

}  // namespace VelkorHost
