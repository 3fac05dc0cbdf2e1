/*
 * Hands a signal caught during a long call on to Python once the call is over: the constructor
 * swaps in the host's handlers, Deliver takes them down again and PassSignalToPython raises the
 * signal anew.
 */
#include "SignalRelay.h"

#include <csignal>

#include "Bindings.h"

namespace py = pybind11;

namespace VelkorPython {

namespace {

bool OnMainThread() {
    const py::module_ threading = py::module_::import("threading");
    return threading.attr("current_thread")().is(threading.attr("main_thread")());
}

}  // namespace

SignalRelay::SignalRelay() {
    if (OnMainThread()) {
        handlers = std::make_unique<VelkorHost::InterruptSignal>();
    }
}

SignalRelay::~SignalRelay() = default;

void SignalRelay::Deliver() {
    if (!handlers) {
        return;
    }
    const int number = VelkorHost::InterruptSignal::Number();
    // Has to come before the raise, which would otherwise land in the host's handlers again.
    handlers.reset();
    PassSignalToPython(number);
}

void PassSignalToPython(int number) {
    // A closed pipe has no Python handler to pass on to (Python ignores it).
    if (number == SIGINT || number == SIGTERM || number == SIGHUP) {
        std::raise(number);
        if (PyErr_CheckSignals() != 0) {
            throw py::error_already_set();
        }
    }
}

}  // namespace VelkorPython
