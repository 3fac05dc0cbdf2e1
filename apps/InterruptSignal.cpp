#include "InterruptSignal.h"

#include <atomic>
#include <csignal>

namespace VelkorApp {

namespace {

// Lock-free, so that the handler may set it and other threads read it.
std::atomic<bool> interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the interrupt flag must be lock-free");
struct sigaction previousAction;

extern "C" void OnInterrupt(int)
{
    interrupted.store(true);
}

}  // namespace

InterruptSignal::InterruptSignal()
{
    interrupted.store(false);
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    // The handler is used once: the next SIGINT gets the default action.
    action.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &action, &previousAction);
}

InterruptSignal::~InterruptSignal()
{
    sigaction(SIGINT, &previousAction, nullptr);
}

bool InterruptSignal::Received()
{
    return interrupted.load();
}

}  // namespace VelkorApp
