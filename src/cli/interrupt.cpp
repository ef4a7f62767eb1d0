#include "cli/interrupt.h"

#include <atomic>
#include <csignal>

namespace vel::cli {

namespace {

std::atomic<bool> gInterrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the flag is set in a signal handler");

extern "C" void onInterrupt(int) {
    gInterrupted.store(true);
}

}  // namespace

void catchInterrupts() {
    // A program started with Ctrl-C ignored (in the background of a script) keeps ignoring it.
#if defined(_WIN32)
    if (std::signal(SIGINT, onInterrupt) == SIG_IGN) {
        std::signal(SIGINT, SIG_IGN);
    }
#else
    struct sigaction before {};
    if (sigaction(SIGINT, nullptr, &before) != 0 || before.sa_handler == SIG_IGN) {
        return;
    }
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    // Reads and writes carry on where they were; the second Ctrl-C finds the default action back.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
#endif
}

bool interruptRequested() {
    return gInterrupted.load();
}

}  // namespace vel::cli
