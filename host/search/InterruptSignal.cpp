#include "InterruptSignal.h"

#include <atomic>
#include <csignal>

namespace VelkorHost {

namespace {

// Lock-free, so that the handler may set it and other threads read it.
std::atomic<int> received{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal flag must be lock-free");

const int handled[] = {SIGINT, SIGTERM};
struct sigaction previous[2];

extern "C" void OnSignal(int number) {
    int none = 0;
    received.compare_exchange_strong(none, number);
}

}  // namespace

InterruptSignal::InterruptSignal() {
    received.store(0);
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // Each handler is used once: the next signal gets the default action.
    action.sa_flags = SA_RESETHAND;
    for (int k = 0; k < 2; ++k) {
        sigaction(handled[k], &action, &previous[k]);
    }
}

InterruptSignal::~InterruptSignal() {
    for (int k = 0; k < 2; ++k) {
        sigaction(handled[k], &previous[k], nullptr);
    }
}

bool InterruptSignal::Received() { return received.load() != 0; }

int InterruptSignal::ExitStatus() {
    const int number = received.load();
    return number == 0 ? 0 : 128 + number;
}

}  // namespace VelkorHost
