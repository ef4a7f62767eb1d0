/*
 * Parses command-line arguments for the CLI commands and obtains passwords. ArgumentReader walks
 * the list by index; parseArgs sorts each argument into positional, flag or valued option and
 * throws UsageError on an unknown option. obtainPassword takes the first of a password file, a
 * terminal prompt or the VELMORA_PASSWORD environment variable, and refuseWritingOverInputs stops
 * a command whose output is one of its inputs.
 */
#include "cli/arguments.h"

#include <algorithm>

#include "engine/file_io.h"
#include "engine/secrets.h"
#include "platform/file_identity.h"

namespace vel::cli {

bool ArgumentReader::atOption() const {
    // A lone "-" has size 1 and so counts as positional.
    return !done() && !optionsEnded_ && args_[index_].size() > 1 && args_[index_][0] == '-';
}

std::string ArgumentReader::valueOf(std::string_view option) {
    // The following argument is taken as the value even when it starts with a dash, e.g.
    // --password-file -x gives -x; only a missing one throws.
    if (done()) {
        throw UsageError(std::string(option) + " needs a value.");
    }
    return next();
}

bool ParsedArgs::has(std::string_view flag) const {
    return std::find(flags.begin(), flags.end(), flag) != flags.end();
}

std::optional<std::string> ParsedArgs::value(std::initializer_list<std::string_view> names) const {
    // Scanning from the back yields the last occurrence, so a repeated option overrides: --out a
    // --out b gives b.
    for (auto it = values.rbegin(); it != values.rend(); ++it) {
        if (std::find(names.begin(), names.end(), it->first) != names.end()) {
            return it->second;
        }
    }
    return std::nullopt;
}

ParsedArgs parseArgs(const std::vector<std::string>& args,
                     std::initializer_list<std::string_view> allowedFlags,
                     std::initializer_list<std::string_view> valued) {
    ParsedArgs parsed;
    ArgumentReader reader(args);
    while (!reader.done()) {
        if (!reader.atOption()) {
            parsed.positional.push_back(reader.next());
            continue;
        }
        const std::string option = reader.next();
        // Only the first "--" gets here; after it atOption is false, so a later "--" is
        // positional.
        if (option == "--") {
            reader.endOfOptions();
        } else if (std::find(valued.begin(), valued.end(), option) != valued.end()) {
            parsed.values.emplace_back(option, reader.valueOf(option));
        } else if (std::find(allowedFlags.begin(), allowedFlags.end(), option) !=
                   allowedFlags.end()) {
            parsed.flags.push_back(option);
        } else {
            throw UsageError("Unknown option " + option + ".");
        }
    }
    return parsed;
}

bool readPasswordOption(ArgumentReader& reader, const std::string& option,
                        PasswordOptions& options) {
    if (option == "--password-file") {
        options.passwordFile = reader.valueOf(option);
        return true;
    }
    if (option == "--ask-password") {
        options.ask = true;
        return true;
    }
    return false;
}

std::optional<std::string> obtainPassword(const PasswordOptions& options, PasswordUse use,
                                          CliContext& context) {
    if (options.passwordFile) {
        // Only the first line counts, and no password is that long: a file without a line
        // break (a device, say) is never read into memory whole.
        constexpr std::size_t kLongestPassword = 4096;
        std::string text;
        try {
            engine::InputFile in(*options.passwordFile);
            char chunk[1024];
            // The loop stops once a line break is in the text, once more than kLongestPassword
            // bytes are held, or at end of file, so at most 4096 plus one 1024-byte chunk is read.
            for (std::size_t n; text.find_first_of("\r\n") == std::string::npos &&
                                text.size() <= kLongestPassword &&
                                (n = in.read(chunk, sizeof chunk)) > 0;) {
                text.append(chunk, n);
            }
        } catch (const std::exception& e) {
            throw UsageError(std::string("Cannot read the password file: ") + e.what());
        }
        // end is the first line's length, or the whole text's when there is no break; e.g.
        // "abc\r\n" gives 3.
        const std::size_t end = std::min(text.find_first_of("\r\n"), text.size());
        // A first line of exactly 4096 bytes is accepted; anything longer is refused after the
        // buffer is wiped.
        if (end > kLongestPassword) {
            engine::wipe(text);
            throw UsageError("Cannot read the password file: its first line is longer than " +
                             std::to_string(kLongestPassword) + " bytes.");
        }
        std::string password = text.substr(0, end);
        engine::wipe(text);
        return password;
    }
    if (options.ask) {
        const auto ask = [&context](const char* prompt) {
            // No askPassword callback, or a callback that yields nothing, is taken as having no
            // terminal.
            auto answer = context.askPassword ? context.askPassword(prompt) : std::nullopt;
            if (!answer) {
                throw UsageError("--ask-password needs a terminal.");
            }
            return *answer;
        };
        std::string password = ask("Password: ");
        // The confirmation is wiped at once; on a mismatch the first password is wiped too before
        // RefusedError.
        if (use == PasswordUse::Protect) {
            std::string confirmed = ask("Confirm password: ");
            const bool same = confirmed == password;
            engine::wipe(confirmed);
            if (!same) {
                engine::wipe(password);
                throw RefusedError("The passwords do not match; nothing was protected.");
            }
        }
        return password;
    }
    // The environment is consulted only when neither option was given; an unset variable or no
    // environment callback gives nullopt.
    if (context.environment) {
        if (auto value = context.environment("VELMORA_PASSWORD")) {
            return value;
        }
    }
    return std::nullopt;
}

void refuseWritingOverInputs(std::initializer_list<std::filesystem::path> outputs,
                             std::initializer_list<std::filesystem::path> inputs) {
    for (const auto& output : outputs) {
        for (const auto& input : inputs) {
            // sameFile compares the files themselves, so another name or path for the same input
            // is refused as well.
            if (platform::sameFile(output, input)) {
                throw RefusedError("Refusing to write " + output.string() +
                                   ": it is the input file " + input.string() + ".");
            }
        }
    }
}

}  // namespace vel::cli
