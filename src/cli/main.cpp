#include <clocale>
#include <cstdlib>
#include <iostream>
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
    vel::cli::catchInterrupts();
    int status = vel::cli::runCli(args, context);
    std::cout.flush();
    if (!std::cout && status == 0) {
        // What a script reads must not be taken as whole when it was not all written.
        std::cerr << "velpack-cli: cannot write to standard output.\n";
        status = 1;
    }
    return status;
}
