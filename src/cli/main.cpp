#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <streambuf>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <io.h>
#define VEL_ISATTY _isatty
#define VEL_FILENO _fileno
#else
#include <csignal>

#include <termios.h>
#include <unistd.h>
#define VEL_ISATTY isatty
#define VEL_FILENO fileno
#endif

#include "cli/command.h"
#include "cli/interrupt.h"
#include "platform/program_folder.h"
#include "platform/settings_store.h"
#include "platform/velpack_settings.h"

namespace {

#if !defined(_WIN32)
termios gTerminalBeforePrompt{};

// Ctrl-C at the password prompt ends the program as it would anyway, but not with the
// terminal's echo left off.
extern "C" void onInterruptAtPrompt(int number) {
    tcsetattr(STDIN_FILENO, TCSANOW, &gTerminalBeforePrompt);
    const char newline = '\n';
    (void)!write(STDERR_FILENO, &newline, 1);
    signal(number, SIG_DFL);
    raise(number);
}
#endif

// Reads a line from the terminal with echo off.
std::optional<std::string> askPasswordOnTerminal(const std::string& prompt) {
#if defined(_WIN32)
    (void)prompt;
    return std::nullopt;
#else
    if (!isatty(STDIN_FILENO)) {
        return std::nullopt;
    }
    termios saved{};
    tcgetattr(STDIN_FILENO, &saved);
    gTerminalBeforePrompt = saved;
    struct sigaction before {};
    sigaction(SIGINT, nullptr, &before);
    if (before.sa_handler != SIG_IGN) {
        struct sigaction atPrompt {};
        atPrompt.sa_handler = onInterruptAtPrompt;
        sigemptyset(&atPrompt.sa_mask);
        sigaction(SIGINT, &atPrompt, nullptr);
    }
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    std::cerr << prompt << std::flush;
    std::string line;
    const bool read = static_cast<bool>(std::getline(std::cin, line));
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    sigaction(SIGINT, &before, nullptr);
    std::cerr << '\n';
    if (!read) {
        return std::nullopt;
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
#endif
}

// Standard output through a buffer of our own, so that a stop from outside can write out what
// is in it: the stopper takes the lock for a bounded time only, since a writer may be blocked on
// a full pipe while it holds it.
class StopSafeOutput : public std::streambuf {
  public:
    StopSafeOutput() { buffer_.reserve(kSize); }
    void flushForStop() {
        std::unique_lock lock(mutex_, std::defer_lock);
        if (lock.try_lock_for(std::chrono::milliseconds(200))) {
            writeOut();
        }
    }

  protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) {
            return traits_type::not_eof(c);
        }
        const char byte = traits_type::to_char_type(c);
        return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
    }
    std::streamsize xsputn(const char* data, std::streamsize size) override {
        const std::lock_guard lock(mutex_);
        buffer_.append(data, static_cast<std::size_t>(size));
        if (buffer_.size() >= kSize && !writeOut()) {
            return 0;
        }
        return size;
    }
    int sync() override {
        const std::lock_guard lock(mutex_);
        return writeOut() ? 0 : -1;
    }

  private:
    static constexpr std::size_t kSize = 8192;  // as the standard stream's own buffer

    bool writeOut() {
        std::size_t at = 0;
        while (at < buffer_.size()) {
            const auto n = ::write(STDOUT_FILENO, buffer_.data() + at, buffer_.size() - at);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                buffer_.clear();
                return false;
            }
            at += static_cast<std::size_t>(n);
        }
        buffer_.clear();
        return true;
    }

    std::timed_mutex mutex_;
    std::string buffer_;
};

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    std::ios::sync_with_stdio(false);
    std::vector<std::string> args(argv + 1, argv + argc);
    vel::cli::CliContext context(std::cout, std::cerr);
    context.resolveProgramFolder = [](const std::optional<std::filesystem::path>& home) {
        return vel::platform::resolveProgramFolder(vel::platform::currentProgramFolderInputs(home))
            .path;
    };
    context.environment = [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
    context.askPassword = askPasswordOnTerminal;
    context.catchInterrupts = vel::cli::catchInterrupts;
    context.interrupted = vel::cli::interruptRequested;
    context.loadSettings = [](const std::filesystem::path& folder) {
        return vel::platform::loadVelpackSettings(*vel::platform::openUserSettings(), folder);
    };
    context.errIsTerminal = VEL_ISATTY(VEL_FILENO(stderr)) != 0;
#if !defined(_WIN32)
    // A closed pipe is a failed write the commands see and clean up after, not a sudden end.
    signal(SIGPIPE, SIG_IGN);
#endif
#if !defined(_WIN32)
    // Never destroyed: the stream may be flushed as the program ends, after static objects go.
    static auto* const output = new StopSafeOutput;
    std::cout.rdbuf(output);
    vel::cli::setFlushBeforeStop([] { output->flushForStop(); });
#endif
    vel::cli::catchInterrupts();
    int status = vel::cli::runCli(args, context);
    // Whatever ended the work, a run that a signal asked to stop says which one.
    if (const int signal = vel::cli::stopSignal(); signal != 0 && status != 2) {
        status = 128 + signal;
    }
    std::cout.flush();
    if (!std::cout && status == 0) {
        // What a script reads must not be taken as whole when it was not all written.
        std::cerr << "velpack-cli: cannot write to standard output.\n";
        status = 1;
    }
    return status;
}
