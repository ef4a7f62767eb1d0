// convert and split: opening packages from the shell.
#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/fields.h"
#include "cli/stderr_messages.h"
#include "cli/stream_log.h"
#include "cli/vers_output.h"
#include "engine/errors.h"
#include "engine/file_io.h"
#include "engine/package_conversion.h"
#include "engine/package_sniffer.h"
#include "engine/package_splitter.h"
#include "engine/package_tags.h"
#include "engine/text_util.h"
#include "platform/file_identity.h"
#include "vers/v2_reader.h"

namespace fs = std::filesystem;

namespace vel::cli {

namespace {

// Compared whole to the conversion log's final line, to decide whether that line is dropped.
constexpr std::string_view kContinuingWithOpen = "Continuing with open.";

// Converts each named package in turn. A failure sets the exit status but does not end the loop,
// so the remaining packages are still tried.
class ConvertCommand : public Command {
  public:
    std::string_view name() const override { return "convert"; }
    std::string_view summary() const override {
        return "convert first-generation packages in place";
    }
    std::string help() const override {
        return "Usage: velpack-cli convert PACKAGE... [--keep-backup]\n"
               "Rewrites each first-generation package as a native package of one entry.\n"
               "A backup is made as PACKAGE.bak first; the original keeps its name until the\n"
               "new package is complete. A backup left by an earlier conversion is named.\n"
               "  --keep-backup   keep the .bak file after a successful conversion\n"
               "Files that are not first-generation packages are left untouched and count as\n"
               "failures. The exit status is 1 when any conversion failed, 130 when Ctrl-C\n"
               "stopped the run between two packages.\n";
    }
    int run(const std::vector<std::string>& args, CliContext& context) override {
        const ParsedArgs parsed = parseArgs(args, {"--keep-backup"}, {});
        if (parsed.positional.empty()) {
            throw UsageError("Expected at least one package.");
        }
        // The conversion's scratch files go to "~tmp" in the program folder.
        const fs::path tempFolder = context.programFolder() / "~tmp";
        // The preference to keep conversion backups holds here too; --keep-backup asks for it.
        const bool removeBackup =
            !parsed.has("--keep-backup") && context.settings().removeConversionBackup;
        int status = kExitSuccess;
        std::size_t convertedCount = 0;
        context.watchInterrupts();
        // The stop is checked only before a package starts. With five packages and Ctrl-C during
        // the third, the third finishes and the summary reads "3 of 5".
        for (const std::string& package : parsed.positional) {
            // A conversion runs to its end once begun: a stop between two leaves no half-written
            // package.
            if (context.stopRequested()) {
                context.out << "*** Conversion stopped - user requested cancel\n"
                            << "Number of packages converted: " << convertedCount << " of "
                            << parsed.positional.size() << '\n';
                return kExitInterrupted;
            }
            // A file that is not first-generation is never passed to the converter.
            // isFirstGeneration has already said why on standard error.
            if (!isFirstGeneration(package, context)) {
                status = kExitFailure;
                continue;
            }
            engine::StringListLog log;
            bool converted = false;
            try {
                converted =
                    engine::ConvertFirstGenerationPackage(package, log, removeBackup, tempFolder);
            } catch (const std::exception&) {
                // A throwing conversion counts as a failure, but its log is still printed below.
                converted = false;  // the log holds the reason
            }
            // The log closes with the editor's "Continuing with open."; nothing is opened here.
            const std::vector<std::string>& lines = log.lines();
            // The last line is dropped only after a successful conversion whose log ends with it.
            // A four-line log ending that way prints three lines; a failed conversion prints every
            // line.
            const std::size_t shown =
                converted && !lines.empty() && lines.back() == kContinuingWithOpen
                    ? lines.size() - 1
                    : lines.size();
            for (std::size_t i = 0; i < shown; ++i) {
                context.out << lines[i] << '\n';
            }
            if (converted) {
                ++convertedCount;
            } else {
                status = kExitFailure;
            }
        }
        return status;
    }

  private:
    // Sniffs the file's root element and compares it in lower case with the first-generation tag.
    // Otherwise it reports the file as left unchanged and names each backup an earlier conversion
    // left. A sniffing exception is reported with its text. Both of these cases return false.
    static bool isFirstGeneration(const std::string& package, CliContext& context) {
        try {
            const engine::SniffResult kind = engine::SniffPackageFile(package);
            if (engine::toLower(kind.rootName) == engine::tags::kFirstGenerationRoot) {
                return true;
            }
            context.err << field(package)
                        << " is not a first-generation package; left unchanged.\n";
            for (const fs::path& backup : engine::conversionBackupsOf(package)) {
                context.err << field(package)
                            << ": a backup from an earlier conversion is still at "
                            << field(backup.string()) << ".\n";
            }
        } catch (const std::exception& e) {
            context.err << field(package) << ": " << e.what() << '\n';
        }
        return false;
    }
};

// Splits one package into a definition file and temporary data files. The definition is written,
// and entry lines are printed, only after the split, its checks, the data-file clash check and a
// last stop check have all passed.
class SplitCommand : public Command {
  public:
    std::string_view name() const override { return "split"; }
    std::string_view summary() const override {
        return "split a built package into its definition and data files";
    }
    std::string help() const override {
        return "Usage: velpack-cli split PACKAGE -o DEFINITION [--keep-temp]\n"
               "Writes the package's definition text to DEFINITION and each entry's encoded\n"
               "block to a temporary data file in the program folder's \"~tmp\", then prints a\n"
               "line per file: KEY, IDENTIFIER, DATA FILE and its SIZE in bytes, TAB separated.\n"
               "  --keep-temp   keep the data files (they are removed when the command ends)\n"
               "Ctrl-C stops between two entries, removes the data files and writes nothing\n"
               "(exit status 130).\n" +
               std::string(kFieldEscapingHelp);
    }
    int run(const std::vector<std::string>& args, CliContext& context) override {
        const ParsedArgs parsed = parseArgs(args, {"--keep-temp"}, {"-o", "--output"});
        const auto output = parsed.value({"-o", "--output"});
        if (parsed.positional.size() != 1 || !output) {
            throw UsageError("Expected one package and -o DEFINITION.");
        }
        // Refused before anything is read when -o names the input package itself.
        refuseWritingOverInputs({*output}, {parsed.positional[0]});
        // A package that refuseVersV2 turns down ends the run with failure before any split work
        // starts.
        if (refuseVersV2(parsed.positional[0], "split", context)) {
            return kExitFailure;
        }
        engine::EmbeddedFiles files;
        StderrMessages messages(context.err);
        std::string definition;
        std::string message;
        int status = kExitSuccess;
        // Handed to SplitPackage so that it can poll for Ctrl-C between entries.
        const std::function<bool()> stopRequested = [&context] { return context.stopRequested(); };
        context.watchInterrupts();
        try {
            engine::SplitPackage(parsed.positional[0], context.programFolder() / "~tmp", definition,
                                 files, messages, message, stopRequested);
            // A stop that arrives after SplitPackage has returned is treated as a cancel too, so
            // it takes the same path as one noticed mid-split.
            if (stopRequested()) {
                throw engine::SplitCancelled();
            }
        } catch (const engine::SplitCancelled& e) {
            context.err << e.what() << '\n';
            status = kExitInterrupted;
        } catch (const std::exception& e) {
            // The split's own message, when it set one, is printed in place of the exception text.
            context.err << (message.empty() ? e.what() : message) << '\n';
            status = kExitFailure;
        }
        if (status == kExitSuccess) {
            status = checkSplit(files, message, context);
        }
        if (status == kExitSuccess) {
            // The definition may not take the place of one of the data files it points at.
            for (std::size_t i = 0; i < files.data.size(); ++i) {
                // The definition file must not be one of the data files it points at. Such a clash
                // is treated as a usage refusal.
                if (platform::sameFile(*output, files.data.at(i).value)) {
                    context.err << "Refusing to write " << field(*output)
                                << ": it is one of the split's data files.\n";
                    status = kExitUsage;
                    break;
                }
            }
        }
        // This is the last stop check, made before anything is written to -o.
        if (status == kExitSuccess && stopRequested()) {
            context.err << engine::SplitCancelled().what() << '\n';
            status = kExitInterrupted;
        }
        if (status == kExitSuccess) {
            // No entry line is printed before the definition is safely in place.
            try {
                // ReplacingOutputFile puts the definition in place only on commit. An IoError
                // before that leaves it out, and the entry lines are then never printed.
                engine::ReplacingOutputFile out(*output);
                out.file().write(definition);
                out.commit();
                report(files, message, context);
            } catch (const engine::IoError& e) {
                context.err << e.what() << '\n';
                status = kExitFailure;
            }
        }
        // Data files are kept only with --keep-temp on a fully successful run. On any failure or
        // cancel they are removed even when --keep-temp was given.
        if (!parsed.has("--keep-temp") || status != kExitSuccess) {
            engine::DeleteEmbeddedTempFiles(files);
        }
        return status;
    }

  private:
    // Prints what stopped the split, if anything did.
    static int checkSplit(const engine::EmbeddedFiles& files, const std::string& message,
                          CliContext& context) {
        // An entry name that lacks the file key prefix is taken to be the split's error text; it
        // is printed, and the run fails.
        for (std::size_t i = 0; i < files.names.size(); ++i) {
            const auto& name = files.names.at(i);
            if (!engine::startsWith(name.name, engine::tags::kFileKeyPrefix)) {
                context.err << field(name.name) << '\n';
                return kExitFailure;
            }
        }
        // A message beginning with either of these texts also means the split failed.
        if (engine::startsWith(message, "Error:") ||
            engine::startsWith(message, "Package extraction failed")) {
            context.err << message << '\n';
            return kExitFailure;
        }
        return kExitSuccess;
    }

    // Prints the carried files.
    static void report(const engine::EmbeddedFiles& files, const std::string& message,
                       CliContext& context) {
        // Each entry's data path is looked up by its key. A key with no data file prints an empty
        // path and size 0, because fileSize falls back to 0.
        for (std::size_t i = 0; i < files.names.size(); ++i) {
            const auto& name = files.names.at(i);
            const std::string* data = files.data.find(name.name);
            const std::string path = data ? *data : std::string();
            context.out << field(name.name) << '\t' << field(name.value) << '\t' << field(path)
                        << '\t' << engine::fileSize(path).value_or(0) << '\n';
        }
        // The split's closing message goes to standard error, after all the entry lines on
        // standard output.
        context.err << message << '\n';
    }
};

}  // namespace

std::unique_ptr<Command> makeConvertCommand() {
    return std::make_unique<ConvertCommand>();
}
std::unique_ptr<Command> makeSplitCommand() {
    return std::make_unique<SplitCommand>();
}

}  // namespace vel::cli
