#pragma once

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli_context.h"

namespace vel::cli {

// Walks a command's arguments: options in any order, "--" ends them.
class ArgumentReader {
  public:
    explicit ArgumentReader(const std::vector<std::string>& args) : args_(args) {}

    bool done() const { return index_ >= args_.size(); }
    // The next argument is an option (and not after "--").
    bool atOption() const;
    const std::string& peek() const { return args_[index_]; }
    std::string next() { return args_[index_++]; }
    // The value of the option just read; UsageError when it is missing.
    std::string valueOf(std::string_view option);
    // Called once "--" itself was read: every argument after it is positional.
    void endOfOptions() { optionsEnded_ = true; }

  private:
    const std::vector<std::string>& args_;
    std::size_t index_ = 0;
    bool optionsEnded_ = false;
};

// Positional arguments and the options a simple command allows: flags, and options that take
// a value (they come back in `values`, in order). "--" ends the options.
struct ParsedArgs {
    std::vector<std::string> positional;
    std::vector<std::string> flags;
    std::vector<std::pair<std::string, std::string>> values;
    bool has(std::string_view flag) const;
    // The last value given for any of `names`.
    std::optional<std::string> value(std::initializer_list<std::string_view> names) const;
};
ParsedArgs parseArgs(const std::vector<std::string>& args,
                     std::initializer_list<std::string_view> allowedFlags,
                     std::initializer_list<std::string_view> valued);

// The password options shared by every command that takes a password.
struct PasswordOptions {
    std::optional<std::string> passwordFile;
    bool ask = false;
    bool given() const { return passwordFile.has_value() || ask; }
};

// Reads one of the password options at the reader's position; false when it is none of them.
bool readPasswordOption(ArgumentReader& reader, const std::string& option,
                        PasswordOptions& options);

// Whether a password asked on the terminal is typed a second time. Protecting asks twice, since
// a typing error there would lock every file it protects; opening asks once.
enum class PasswordUse { Open, Protect };

// The password: the first line of --password-file, asked on the terminal with --ask-password,
// else VELMORA_PASSWORD. nullopt when none was given. Throws UsageError when a source fails or
// the two typed passwords differ.
std::optional<std::string> obtainPassword(const PasswordOptions& options, PasswordUse use,
                                          CliContext& context);

// Throws RefusedError when one of `outputs` is one of `inputs`, compared as files (by
// device and file number), not as names.
void refuseWritingOverInputs(std::initializer_list<std::filesystem::path> outputs,
                             std::initializer_list<std::filesystem::path> inputs);

inline constexpr std::string_view kPasswordHelp =
    "Password options (never given as a plain argument, which would show in the process list):\n"
    "  --password-file FILE   use the first line of FILE\n"
    "  --ask-password         ask on the terminal without echo\n"
    "  VELMORA_PASSWORD       environment variable, used when neither option is given\n";

}  // namespace vel::cli
