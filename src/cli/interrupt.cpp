#include "cli/interrupt.h"

#include <atomic>
#include <csignal>

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace vel::cli {

namespace {

std::atomic<bool> gInterrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the flag is set in a signal handler");
bool gTellOnTerminal = false;

extern "C" void onInterrupt(int number) {
    gInterrupted.store(true);
#if !defined(_WIN32)
    // The work may take a while to reach the next file: say that Ctrl-C was heard.
    if (gTellOnTerminal && number == SIGINT) {
        constexpr char kNote[] = "\nStopping after the current file; Ctrl-C again ends at once.\n";
        (void)!write(STDERR_FILENO, kNote, sizeof kNote - 1);
    }
#endif
}

}  // namespace

void catchInterrupts() {
    // A program started with Ctrl-C ignored (in the background of a script) keeps ignoring it.
#if defined(_WIN32)
    if (std::signal(SIGINT, onInterrupt) == SIG_IGN) {
        std::signal(SIGINT, SIG_IGN);
    }
#else
    gTellOnTerminal = isatty(STDERR_FILENO) != 0;
    // A job runner's stop (TERM) and a closed terminal (HUP) clean up like Ctrl-C.
    for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction before {};
        if (sigaction(number, nullptr, &before) != 0 || before.sa_handler == SIG_IGN) {
            continue;
        }
        struct sigaction action {};
        action.sa_handler = onInterrupt;
        sigemptyset(&action.sa_mask);
        // Reads and writes carry on where they were; the second signal finds the default action
        // back.
        action.sa_flags = SA_RESTART | SA_RESETHAND;
        sigaction(number, &action, nullptr);
    }
#endif
}

bool interruptRequested() {
    return gInterrupted.load();
}

}  // namespace vel::cli
