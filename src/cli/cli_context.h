#pragma once

#include <filesystem>
#include <functional>
#include <istream>
#include <optional>
#include <ostream>
#include <string>

#include "engine/errors.h"
#include "platform/velpack_settings.h"

namespace vel::cli {

// Everything a command reaches outside itself, injected so that tests run commands in process.
struct CliContext {
    CliContext(std::ostream& outStream, std::ostream& errStream) : out(outStream), err(errStream) {}

    std::ostream& out;           // the processing log and results
    std::ostream& err;           // errors and progress
    std::istream* in = nullptr;  // standard input (lists of files); std::cin when unset
    // --home, when the command line gave it.
    std::optional<std::filesystem::path> homeOption;
    // Resolves the program folder from --home and the environment; called only by commands that
    // need it (it may create the per-user folder).
    std::function<std::filesystem::path(const std::optional<std::filesystem::path>&)>
        resolveProgramFolder;
    std::function<std::optional<std::string>(const char*)> environment;
    // Asks for a password on the terminal without echo; nullopt when there is no terminal.
    std::function<std::optional<std::string>(const std::string& prompt)> askPassword;
    bool errIsTerminal = false;
    // Ctrl-C: commands that stop between files call watchInterrupts() before their long work and
    // poll stopRequested() (tests set `interrupted` alone).
    std::function<void()> catchInterrupts;
    std::function<bool()> interrupted;
    void watchInterrupts() const {
        if (catchInterrupts) {
            catchInterrupts();
        }
    }
    bool stopRequested() const { return interrupted && interrupted(); }
    // The user's velpack settings (the same as the editor's); defaults when unset.
    std::function<platform::VelpackSettings(const std::filesystem::path& programFolder)>
        loadSettings;

    std::filesystem::path programFolder() const { return resolveProgramFolder(homeOption); }
    platform::VelpackSettings settings() const {
        const auto folder = programFolder();
        if (loadSettings) {
            return loadSettings(folder);
        }
        platform::MemorySettings defaults;
        return platform::loadVelpackSettings(defaults, folder);
    }
};

// Thrown by argument parsing; the command line is wrong (exit status 2).
class UsageError : public engine::VelError {
  public:
    using engine::VelError::VelError;
};

// The command refuses to run as asked, before it writes anything (writing over one of its own
// inputs, two passwords that differ): exit status 2 like a wrong command line, but the message
// alone says why, without the help text.
class RefusedError : public UsageError {
  public:
    using UsageError::UsageError;
};

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitInterrupted = 130;  // stopped by Ctrl-C, as the shell reports it

}  // namespace vel::cli
