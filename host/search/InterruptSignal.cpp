#include "InterruptSignal.h"

#include <atomic>
#include <csignal>

#include "PendingFiles.h"

namespace VelkorHost {

namespace {

// Lock-free, so that the handler may set them and other threads read them.
std::atomic<int> received{0};
std::atomic<int> interactive{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal flags must be lock-free");

const int handled[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
constexpr int handledCount = sizeof handled / sizeof handled[0];
struct sigaction previous[handledCount];

extern "C" void OnSignal(int number) {
    int none = 0;
    received.compare_exchange_strong(none, number);
    if (number == SIGPIPE) {
        return;
    }
    if (interactive.fetch_add(1) > 0) {
        // The second request: end now, as the signal's default would, but
        // without leaving temporary files behind. The signal is blocked
        // while this runs and arrives again once it returns.
        RemovePendingFiles();
        std::signal(number, SIG_DFL);
        std::raise(number);
    }
}

}  // namespace

InterruptSignal::InterruptSignal() {
    received.store(0);
    interactive.store(0);
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int k = 0; k < handledCount; ++k) {
        sigaction(handled[k], nullptr, &previous[k]);
        // A stop signal the process was started to ignore (nohup's SIGHUP,
        // SIGINT of a background job) stays ignored. SIGPIPE is watched
        // anyway: without it a closed output shows as EPIPE only.
        const bool ignored = previous[k].sa_handler == SIG_IGN && handled[k] != SIGPIPE;
        if (!ignored) {
            sigaction(handled[k], &action, nullptr);
        }
    }
}

InterruptSignal::~InterruptSignal() {
    for (int k = 0; k < handledCount; ++k) {
        sigaction(handled[k], &previous[k], nullptr);
    }
}

bool InterruptSignal::Received() { return received.load() != 0; }

int InterruptSignal::Number() { return received.load(); }

int InterruptSignal::ExitStatus() {
    const int number = received.load();
    return number == 0 ? 0 : 128 + number;
}

void InterruptSignal::OutputClosed() {
    int none = 0;
    received.compare_exchange_strong(none, SIGPIPE);
}

const char* InterruptSignal::Description() {
    switch (received.load()) {
        case SIGINT:
            return "interrupted (SIGINT)";
        case SIGTERM:
            return "terminated (SIGTERM)";
        case SIGHUP:
            return "hung up (SIGHUP)";
        case SIGPIPE:
            return "standard output closed (SIGPIPE)";
        default:
            return "not interrupted";
    }
}

}  // namespace VelkorHost
