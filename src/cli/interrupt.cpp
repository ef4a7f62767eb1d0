#include "cli/interrupt.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <system_error>
#include <thread>

#if !defined(_WIN32)
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#endif

#include "engine/file_io.h"
#include "engine/threads.h"

namespace vel::cli {

namespace {

std::atomic<bool> gInterrupted{false};
std::atomic<int> gStopSignal{0};
std::function<void()> gFlushBeforeStop;
static_assert(std::atomic<bool>::is_always_lock_free, "the flag is set in a signal handler");
bool gTellOnTerminal = false;

#if !defined(_WIN32)
// The handler only writes the signal's number here; the stopper thread does the rest, where
// taking locks and removing files is safe.
int gSignalPipe[2] = {-1, -1};

extern "C" void onStopSignal(int number) {
    const int saved = errno;
    gInterrupted.store(true);
    int none = 0;
    gStopSignal.compare_exchange_strong(none, number);
    const unsigned char byte = static_cast<unsigned char>(number);
    (void)!write(gSignalPipe[1], &byte, 1);
    errno = saved;
}

// Gives the command a second to stop on its own (between two files, with its summary); one that
// is inside a long piece of work, or a second signal, ends the program here, after removing the
// scratch files it had begun, so that nothing half-written is left behind.
void stopper() {
    constexpr int kGraceMilliseconds = 1000;
    unsigned char number = 0;
    while (read(gSignalPipe[0], &number, 1) != 1) {
        if (errno != EINTR) {
            return;
        }
    }
    if (gTellOnTerminal && number == SIGINT) {
        constexpr char kNote[] = "\nStopping after the current file; Ctrl-C again ends at once.\n";
        (void)!write(STDERR_FILENO, kNote, sizeof kNote - 1);
    }
    pollfd again{gSignalPipe[0], POLLIN, 0};
    while (poll(&again, 1, kGraceMilliseconds) < 0 && errno == EINTR) {
    }
    engine::removeNotedScratchFiles();
    if (gFlushBeforeStop) {
        gFlushBeforeStop();
    }
    constexpr char kStopped[] = "velpack-cli: stopped; unfinished files were removed.\n";
    (void)!write(STDERR_FILENO, kStopped, sizeof kStopped - 1);
    _exit(128 + gStopSignal.load());
}
#endif

}  // namespace

void catchInterrupts() {
    static bool installed = false;
    if (installed) {
        return;
    }
    installed = true;
    // A program started with Ctrl-C ignored (in the background of a script) keeps ignoring it.
#if defined(_WIN32)
    if (std::signal(SIGINT, [](int) { gInterrupted.store(true); }) == SIG_IGN) {
        std::signal(SIGINT, SIG_IGN);
    }
#else
    gTellOnTerminal = isatty(STDERR_FILENO) != 0;
    if (pipe(gSignalPipe) != 0) {
        return;  // the signals keep their default action
    }
    for (const int fd : gSignalPipe) {
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    fcntl(gSignalPipe[1], F_SETFL, O_NONBLOCK);
    try {
        engine::startThread(stopper).detach();
    } catch (const std::system_error&) {
        return;  // no thread to spare: the signals keep their default action
    }
    // A job runner's stop (TERM) and a closed terminal (HUP) clean up like Ctrl-C.
    for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction before {};
        if (sigaction(number, nullptr, &before) != 0 || before.sa_handler == SIG_IGN) {
            continue;
        }
        struct sigaction action {};
        action.sa_handler = onStopSignal;
        sigemptyset(&action.sa_mask);
        // Reads and writes carry on where they were; the stopper decides when to end.
        action.sa_flags = SA_RESTART;
        sigaction(number, &action, nullptr);
    }
#endif
}

bool interruptRequested() {
    return gInterrupted.load();
}

int stopSignal() {
    return gStopSignal.load();
}

void setFlushBeforeStop(std::function<void()> flush) {
    gFlushBeforeStop = std::move(flush);
}

}  // namespace vel::cli
