// The signals that arrive while a long call runs without the GIL: the
// command's handlers stop the work and keep what it found, then the signal
// goes on to the handler Python had, as if it had come just now. SIGINT so
// raises KeyboardInterrupt (under Python's own handler), SIGTERM and SIGHUP
// end the process as their default does, and a handler the script installed
// runs as it would have.
#pragma once

#include <memory>

#include "InterruptSignal.h"

namespace VelkorPython {

class SignalRelay {
public:
    // Installs the handlers when called on Python's main thread (the only
    // one Python's signals reach), with the GIL held.
    SignalRelay();
    SignalRelay(const SignalRelay&) = delete;
    SignalRelay& operator=(const SignalRelay&) = delete;
    ~SignalRelay();

    // With the GIL held, after the work: gives Python's handlers back and
    // hands them the signal that came, if one did. Throws
    // pybind11::error_already_set when a handler raises.
    void Deliver();

private:
    std::unique_ptr<VelkorHost::InterruptSignal> handlers;
};

// With the GIL held and Python's handlers in place: raises SIGINT, SIGTERM or
// SIGHUP again for them (any other number, 0 among them, does nothing).
// Throws pybind11::error_already_set when a handler raises.
void PassSignalToPython(int number);

}  // namespace VelkorPython
