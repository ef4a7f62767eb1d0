// batch: one native package per file, with shared metadata.
#include <functional>
#include <iostream>
#include <set>
#include <thread>

#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/stream_log.h"
#include "engine/errors.h"
#include "engine/file_io.h"
#include "engine/secrets.h"
#include "packaging/batch_build.h"

namespace fs = std::filesystem;

namespace vel::cli {

namespace {

struct BatchCommandOptions {
    std::vector<fs::path> files;
    std::optional<fs::path> outputFolder;
    std::vector<std::string> metadataLines;
    bool compress = false;
    bool encrypt = false;
    bool overwrite = true;
    bool stopOnError = false;
    PasswordOptions password;
    std::size_t jobs = 0;                  // 0: one per core
    std::optional<std::string> filesFrom;  // "-" for standard input
    bool nullSeparated = false;
};

constexpr std::size_t kMaxJobs = 256;

std::size_t parseJobs(const std::string& text) {
    std::size_t jobs = 0;
    for (char c : text) {
        if (c < '0' || c > '9' || jobs > kMaxJobs) {
            throw UsageError("--jobs takes a number from 1 to 256, not " + text + ".");
        }
        jobs = jobs * 10 + std::size_t(c - '0');
    }
    if (jobs == 0 || jobs > kMaxJobs) {
        throw UsageError("--jobs takes a number from 1 to 256, not " + text + ".");
    }
    return jobs;
}

// The longest name a list may hold: the system's own limit on a path.
constexpr std::size_t kLongestListedName = 4096;

// One name per line (a CR before the line break is dropped) or per NUL; empty names are
// skipped. The list is read in pieces and only the names are held; a name longer than any path
// can be, or a list that cannot be read to its end, is an error (UsageError): a list cut short
// must never pass for a shorter one.
void readFileList(const std::function<std::size_t(char*, std::size_t)>& read, bool nullSeparated,
                  std::set<fs::path>& seen, std::vector<fs::path>& files) {
    const char separator = nullSeparated ? '\0' : '\n';
    std::string name;
    std::size_t line = 1;
    const auto take = [&] {
        if (!nullSeparated && !name.empty() && name.back() == '\r') {
            name.pop_back();
        }
        if (!name.empty()) {
            const fs::path file = fs::absolute(name).lexically_normal();
            if (seen.insert(file).second) {
                files.push_back(file);
            }
        }
        name.clear();
        ++line;
    };
    std::vector<char> piece(64 * 1024);
    while (const std::size_t n = read(piece.data(), piece.size())) {
        for (std::size_t i = 0; i < n; ++i) {
            if (piece[i] == separator) {
                take();
                continue;
            }
            if (name.size() >= kLongestListedName) {
                throw UsageError("Name " + std::to_string(line) + " of the list is longer than " +
                                 std::to_string(kLongestListedName) +
                                 " bytes, more than any path can be.");
            }
            name += piece[i];
        }
    }
    take();
}

// A command line has no one to ask: leaving out --meta is the user's answer already. Errors go to
// standard error.
class CommandLineAnswers : public platform::UserMessages {
  public:
    explicit CommandLineAnswers(std::ostream& err) : err_(err) {}
    platform::MessageAnswer show(platform::MessageKind kind, std::string_view text,
                                 platform::MessageButtons) override {
        if (kind == platform::MessageKind::Error) {
            err_ << "velpack-cli batch: " << text << '\n';
        }
        return platform::MessageAnswer::Yes;
    }

  private:
    std::ostream& err_;
};

class TerminalProgress : public packaging::BatchProgress {
  public:
    explicit TerminalProgress(const CliContext& context)
        : err_(context.err), show_(context.errIsTerminal), context_(context) {}
    bool cancelRequested() override { return context_.stopRequested(); }
    void fileStarting(std::size_t number, std::size_t total, const fs::path& file) override {
        if (show_) {
            err_ << '[' << number << '/' << total << "] " << file.string() << '\n';
        }
    }

  private:
    std::ostream& err_;
    bool show_;
    const CliContext& context_;
};

BatchCommandOptions parseBatchOptions(const std::vector<std::string>& args) {
    BatchCommandOptions options;
    std::set<fs::path> seen;
    ArgumentReader reader(args);
    while (!reader.done()) {
        if (!reader.atOption()) {
            const fs::path file = fs::absolute(reader.next()).lexically_normal();
            if (seen.insert(file).second) {
                options.files.push_back(file);
            }
            continue;
        }
        const std::string option = reader.next();
        if (option == "-o" || option == "--output") {
            options.outputFolder = reader.valueOf(option);
        } else if (option == "--meta") {
            const std::string pair = reader.valueOf(option);
            const std::size_t eq = pair.find('=');
            if (eq == std::string::npos) {
                throw UsageError("--meta takes NAME=VALUE, not " + pair + ".");
            }
            try {
                options.metadataLines.push_back(
                    packaging::makeMetadataLine(pair.substr(0, eq), pair.substr(eq + 1)));
            } catch (const engine::VelError& e) {
                throw UsageError(e.what());
            }
        } else if (option == "--compress") {
            options.compress = true;
        } else if (option == "--encrypt") {
            options.encrypt = true;
        } else if (option == "--no-overwrite") {
            options.overwrite = false;
        } else if (option == "--stop-on-error") {
            options.stopOnError = true;
        } else if (option == "-j" || option == "--jobs") {
            options.jobs = parseJobs(reader.valueOf(option));
        } else if (option == "--files-from") {
            options.filesFrom = reader.valueOf(option);
        } else if (option == "--null") {
            options.nullSeparated = true;
        } else if (option == "--") {
            reader.endOfOptions();
        } else if (!readPasswordOption(reader, option, options.password)) {
            throw UsageError("Unknown option " + option + ".");
        }
    }
    if (options.nullSeparated && !options.filesFrom) {
        throw UsageError("--null describes the list of --files-from.");
    }
    if (options.files.empty() && !options.filesFrom) {
        throw UsageError("Expected at least one file.");
    }
    if (options.password.given() && !options.encrypt) {
        throw UsageError("A password protects files only with --encrypt.");
    }
    return options;
}

class BatchCommand : public Command {
  public:
    std::string_view name() const override { return "batch"; }
    std::string_view summary() const override { return "build one package per file"; }
    std::string help() const override {
        return "Usage: velpack-cli batch FILE... [-o DIR] [--meta NAME=VALUE]... [--compress]\n"
               "         [--encrypt] [password option] [--no-overwrite] [--stop-on-error]\n"
               "         [-j N] [--files-from LIST|- [--null]]\n"
               "Builds FILE.xmlp for every FILE, each carrying the same package metadata.\n"
               "  -o, --output DIR   where the packages go (default: the build folder of the\n"
               "                     preferences, the program folder's \"xmlexport\")\n"
               "  --meta NAME=VALUE  a metadata line; repeat for more, in order\n"
               "  --compress         zip every file before encoding it\n"
               "  --encrypt          zip and protect every file with the password\n"
               "  --no-overwrite     leave existing packages alone\n"
               "  --stop-on-error    stop at the first file that fails (one file at a time)\n"
               "  -j, --jobs N       files encoded at once (default: one per core); the log,\n"
               "                     summary and packages are those of one at a time\n"
               "  --files-from LIST  also package the files named in LIST, one per line\n"
               "                     (- reads standard input)\n"
               "  --null             the names in LIST end with NUL, not a line break\n"
               "A list that cannot be read to its end, or that holds a name longer than 4096\n"
               "bytes, stops the run before anything is built (exit status 1). Each package\n"
               "records its file's SHA-256. With --no-overwrite a package goes in place only\n"
               "where no file stands at that moment, so parallel runs never replace each\n"
               "other's packages. A --meta value keeps line breaks and tabs; other control\n"
               "characters are refused.\n"
               "The exit status is 1 when any file failed, 2 when a package would replace one\n"
               "of the files given (nothing is built then), 130 when Ctrl-C stopped the run\n"
               "between two files (a second Ctrl-C ends it at once).\n" +
               std::string(kPasswordHelp);
    }
    int run(const std::vector<std::string>& args, CliContext& context) override {
        BatchCommandOptions parsed = parseBatchOptions(args);
        if (parsed.filesFrom) {
            std::set<fs::path> seen(parsed.files.begin(), parsed.files.end());
            try {
                if (*parsed.filesFrom == "-") {
                    std::istream& in = context.in ? *context.in : std::cin;
                    readFileList(
                        [&in](char* data, std::size_t size) {
                            in.read(data, static_cast<std::streamsize>(size));
                            if (in.bad()) {
                                throw engine::IoError("Cannot read the list from standard input.");
                            }
                            return static_cast<std::size_t>(in.gcount());
                        },
                        parsed.nullSeparated, seen, parsed.files);
                } else {
                    engine::InputFile list(*parsed.filesFrom);
                    if (list.isFolder()) {
                        throw engine::IoError(*parsed.filesFrom + " is a folder.");
                    }
                    readFileList(
                        [&list](char* data, std::size_t size) { return list.read(data, size); },
                        parsed.nullSeparated, seen, parsed.files);
                }
            } catch (const UsageError& e) {
                context.err << "velpack-cli batch: " << e.what() << '\n';
                return kExitFailure;
            } catch (const std::exception& e) {
                context.err << "velpack-cli batch: cannot read the list: " << e.what() << '\n';
                return kExitFailure;
            }
        }
        std::string password;
        const engine::SecretGuard holdPassword(password);
        if (parsed.encrypt) {
            password = obtainPassword(parsed.password, PasswordUse::Protect, context).value_or("");
            if (password.empty()) {
                throw UsageError(std::string(packaging::kEncryptNeedsPassword));
            }
        }
        packaging::BatchOptions options;
        // Without -o the packages go to the build folder of the editor's preferences.
        options.buildFolder = fs::absolute(
            parsed.outputFolder ? *parsed.outputFolder : fs::path(context.settings().buildPath));
        options.tempFolder = context.programFolder() / "~tmp";
        options.password = password;
        const engine::SecretGuard holdCopy(options.password);
        options.overwrite = parsed.overwrite;
        options.stopOnError = parsed.stopOnError;
        options.jobs =
            parsed.jobs ? parsed.jobs : std::max(1u, std::thread::hardware_concurrency());
        if (parsed.password.passwordFile) {
            options.otherInputs.push_back(*parsed.password.passwordFile);
        }
        if (parsed.filesFrom) {
            // Standard input may be a file redirected in: it is an input like any other.
            options.otherInputs.push_back(*parsed.filesFrom == "-" ? "/dev/stdin"
                                                                   : *parsed.filesFrom);
        }
        std::error_code ec;
        fs::create_directories(options.buildFolder, ec);
        if (!fs::is_directory(options.buildFolder)) {
            context.err << "Cannot create the output folder " << options.buildFolder.string()
                        << (ec ? ": " + ec.message() : std::string()) << '\n';
            return kExitFailure;
        }

        std::vector<packaging::BatchFile> files;
        for (const fs::path& file : parsed.files) {
            files.push_back({file, parsed.compress || parsed.encrypt, parsed.encrypt});
        }
        StreamLog log(context.out);
        CommandLineAnswers answers(context.err);
        TerminalProgress progress(context);
        context.watchInterrupts();
        const packaging::BatchSummary summary =
            packaging::runBatchBuild(files, parsed.metadataLines, options, log, answers, progress);
        if (summary.refused) {
            return kExitUsage;
        }
        if (summary.cancelled) {
            return kExitInterrupted;
        }
        return summary.failed == 0 ? kExitSuccess : kExitFailure;
    }
};

}  // namespace

std::unique_ptr<Command> makeBatchCommand() {
    return std::make_unique<BatchCommand>();
}

}  // namespace vel::cli
