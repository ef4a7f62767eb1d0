// encode and decode: one file through the encoding pipeline and back.
#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/stream_log.h"
#include "engine/encoding_pipeline.h"
#include "platform/file_identity.h"

namespace fs = std::filesystem;

namespace vel::cli {

namespace {

// The parsed command line of encode or decode: the two paths, whether the command's zip flag was
// given, and the password options that readPasswordOption fills in.
struct CodecOptions {
    fs::path input;
    fs::path output;
    bool zipped = false;
    PasswordOptions password;
};

// Paths and options may be mixed in any order. zipFlag is the one option specific to the command
// ("--compress" for encode, "--compressed" for decode); any option that is neither "--" nor
// accepted by readPasswordOption is a UsageError.
CodecOptions parseCodecOptions(const std::vector<std::string>& args, std::string_view zipFlag) {
    CodecOptions options;
    std::vector<std::string> positional;
    ArgumentReader reader(args);
    while (!reader.done()) {
        if (!reader.atOption()) {
            positional.push_back(reader.next());
            continue;
        }
        const std::string option = reader.next();
        if (option == zipFlag) {
            options.zipped = true;
        } else if (option == "--") {
            reader.endOfOptions();
        } else if (!readPasswordOption(reader, option, options.password)) {
            throw UsageError("Unknown option " + option + ".");
        }
    }
    // Exactly two paths are accepted: "encode a.bin a.txt --compress" gives input a.bin and output
    // a.txt, while one or three paths are refused.
    if (positional.size() != 2) {
        throw UsageError("Expected two paths.");
    }
    // Password options without the zip flag are refused rather than ignored.
    if (options.password.given() && !options.zipped) {
        throw UsageError("A password protects compressed files only: add " + std::string(zipFlag) +
                         ".");
    }
    options.input = positional[0];
    options.output = positional[1];
    return options;
}

// Maps a pipeline StepResult onto an exit status, printing its code and message on standard error
// when it failed.
int reportResult(const engine::StepResult& result, CliContext& context) {
    if (result.ok) {
        return kExitSuccess;
    }
    context.err << "Error Code: " << result.code << '\n' << result.message << '\n';
    return kExitFailure;
}

// encode and decode differ only in their texts, their zip flag and the pipeline step they run.
using PipelineStep = engine::StepResult (*)(const fs::path&, const fs::path&, bool,
                                            const std::string&, engine::LogSink&);

// One class serves both commands. Its texts are held as string_views, so they must outlive the
// command; both factories pass string literals.
class CodecCommand : public Command {
  public:
    CodecCommand(std::string_view name, std::string_view summary, std::string_view help,
                 std::string_view zipFlag, PasswordUse passwordUse, PipelineStep step)
        : name_(name),
          summary_(summary),
          help_(help),
          zipFlag_(zipFlag),
          passwordUse_(passwordUse),
          step_(step) {}

    std::string_view name() const override { return name_; }
    std::string_view summary() const override { return summary_; }
    std::string help() const override { return std::string(help_) + std::string(kPasswordHelp); }
    int run(const std::vector<std::string>& args, CliContext& context) override {
        const CodecOptions options = parseCodecOptions(args, zipFlag_);
        // The check runs before any password is asked for and before anything is written. The
        // password file counts as an input too; when none is given it becomes an empty path.
        refuseWritingOverInputs({options.output},
                                {options.input, options.password.passwordFile.value_or("")});
        const std::string password =
            options.zipped ? obtainPassword(options.password, passwordUse_, context).value_or("")
                           : "";
        // Data written to standard output must hold the data alone: the log goes beside it.
        StreamLog log(platform::sameFile(options.output, "/dev/stdout") ? context.err
                                                                        : context.out);
        // Exceptions thrown by the step are not caught here and reach runCli, which reports them
        // with status 1.
        return reportResult(step_(options.input, options.output, options.zipped, password, log),
                            context);
    }

  private:
    std::string_view name_;
    std::string_view summary_;
    std::string_view help_;
    std::string_view zipFlag_;
    PasswordUse passwordUse_;
    PipelineStep step_;
};

}  // namespace

// The help printed for 'velpack-cli encode --help' is this text followed by kPasswordHelp.
std::unique_ptr<Command> makeEncodeCommand() {
    return std::make_unique<CodecCommand>(
        "encode", "encode a file into an encoded block",
        "Usage: velpack-cli encode SRC BLOCK [--compress] [password option]\n"
        "Writes the encoded block of SRC to BLOCK: Base64 in lines of 72 characters.\n"
        "  --compress   zip the file first (deflate level 9); with a password the\n"
        "               entry is protected with AES-256\n",
        "--compress", PasswordUse::Protect, &engine::EncodeFile);
}

// The same class as encode, differing only in its texts, in taking "--compressed" as its flag, in
// passing PasswordUse::Open, and in running DecodeFile.
std::unique_ptr<Command> makeDecodeCommand() {
    return std::make_unique<CodecCommand>(
        "decode", "decode an encoded block into a file",
        "Usage: velpack-cli decode BLOCK OUT [--compressed] [password option]\n"
        "Writes the bytes of the encoded block BLOCK to OUT.\n"
        "  --compressed   the block holds a zip archive: unzip its entry to OUT\n",
        "--compressed", PasswordUse::Open, &engine::DecodeFile);
}

}  // namespace vel::cli
