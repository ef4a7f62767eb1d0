#include "cli/arguments.h"

#include "engine/file_io.h"

namespace vel::cli {

bool ArgumentReader::atOption() const {
    return !done() && !optionsEnded_ && args_[index_].size() > 1 && args_[index_][0] == '-';
}

std::string ArgumentReader::valueOf(std::string_view option) {
    if (done()) {
        throw UsageError(std::string(option) + " needs a value.");
    }
    return next();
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

std::optional<std::string> obtainPassword(const PasswordOptions& options, CliContext& context) {
    if (options.passwordFile) {
        std::string text;
        try {
            text = engine::readWholeFile(*options.passwordFile);
        } catch (const std::exception& e) {
            throw UsageError(std::string("Cannot read the password file: ") + e.what());
        }
        const std::size_t end = text.find_first_of("\r\n");
        return end == std::string::npos ? text : text.substr(0, end);
    }
    if (options.ask) {
        auto answer = context.askPassword ? context.askPassword("Password: ") : std::nullopt;
        if (!answer) {
            throw UsageError("--ask-password needs a terminal.");
        }
        return answer;
    }
    if (context.environment) {
        if (auto value = context.environment("VELMORA_PASSWORD")) {
            return value;
        }
    }
    return std::nullopt;
}

}  // namespace vel::cli
