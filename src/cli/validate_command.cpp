// validate: whole documents against a DTD, with libxml2.
#include <algorithm>
#include <map>
#include <system_error>

#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/fields.h"
#include "cli/v3_commands.h"
#include "editor/dtd_model.h"
#include "vers/dtd_validation.h"

namespace fs = std::filesystem;

namespace vel::cli {

namespace {

class ValidateCommand : public Command {
  public:
    std::string_view name() const override { return "validate"; }
    std::string_view summary() const override { return "check documents against their DTD"; }
    std::string help() const override {
        return "Usage: velpack-cli validate [--dtd DTD] FILE...\n"
               "Checks each FILE against a DTD: a VERS V2 object made by other tools against\n"
               "the published V2 DTD (vers2.dtd in the program folder), one of our VEO\n"
               "records against vers.dtd there, a native package or template against the\n"
               "built-in native DTD, any other document against the DTD its own DOCTYPE gives\n"
               "(a local file). --dtd uses DTD for every file. Only that DTD is read: external\n"
               "entities, network addresses, pipes and devices are refused, and entity\n"
               "expansion is bounded. The file is streamed: memory stays flat whatever its\n"
               "size. Prints each error once as FILE:LINE:COLUMN: MESSAGE (FILE:LINE: MESSAGE\n"
               "when the validator names only the element, at the line where its start tag\n"
               "ends), then\n"
               "  PATH valid|invalid|unchecked dtd=DTD|native|DOCTYPE errors=N\n"
               "\"unchecked\" means the file could not be checked (it cannot be read, is not a\n"
               "regular file, refers to an external entity, expands entities beyond the\n"
               "limit, or memory ran out): the reason goes to standard error.\n"
               "A VERS V3 object is checked against the format's schemas (vers3-content.xsd,\n"
               "vers3-history.xsd, vers3-signature.xsd in the program folder) and its layout:\n"
               "one top folder named like the file, VEOReadme.txt, VEOContent.xml,\n"
               "VEOHistory.xml and their signatures present, every content file listed and\n"
               "every listed file present. Each problem gives PATH: PROBLEM, then\n"
               "  PATH valid|invalid|unchecked schema=vers3 errors=N\n"
               "Exit status 1 when a file is invalid or could not be checked.\n" +
               std::string(kFieldEscapingHelp);
    }
    // For each file, in order: check that it can be read, send V3 objects to the schema check,
    // choose a DTD, take its text from the cache, validate, then print the error lines and the
    // summary line. A stop request is checked before each file, so work already done is kept and
    // the run ends with the interrupted status.
    int run(const std::vector<std::string>& args, CliContext& context) override {
        // --dtd is the only option that takes a value; no flags are declared.
        const ParsedArgs parsed = parseArgs(args, {}, {"--dtd"});
        if (parsed.positional.empty()) {
            throw UsageError("Expected at least one file.");
        }
        const std::optional<std::string> forced = parsed.value({"--dtd"});
        int status = kExitSuccess;
        // Interrupt watching starts here so that stopRequested() can turn true during the loop.
        context.watchInterrupts();
        // Each DTD file is read once, whatever the number of documents checked against it.
        std::map<fs::path, std::string> dtdTexts;
        // The native DTD is built the first time a native file needs it and is then reused for the
        // rest of the run.
        std::optional<std::string> nativeDtd;
        for (const std::string& path : parsed.positional) {
            if (context.stopRequested()) {
                context.err << "*** Validation stopped - user requested cancel\n";
                return kExitInterrupted;
            }
            try {
                // Before anything reads it: a pipe or device would block the sniffing below.
                if (const auto reason = vers::unreadableReason(path)) {
                    context.err << field(path) << ": could not check: " << field(*reason) << '\n';
                    status = kExitFailure;
                    continue;
                }
                if (isV3Object(path)) {
                    // The V3 status is combined with std::max rather than assigned, so the status
                    // only moves up across the files.
                    status = std::max(status, validateV3Object(path, context));
                    continue;
                }
                // A forced --dtd skips chooseDtd entirely: even a native package or a V3-like
                // choice is checked against the given file.
                const vers::DtdChoice choice = forced
                                                   ? vers::DtdChoice{vers::DtdChoice::File, *forced}
                                                   : vers::chooseDtd(path, context.programFolder());
                const std::string* dtdText = nullptr;
                if (choice.kind == vers::DtdChoice::Native) {
                    if (!nativeDtd) {
                        nativeDtd = vers::nativeValidationDtd(editor::nativeDtdText());
                    }
                    dtdText = &*nativeDtd;
                } else if (choice.kind == vers::DtdChoice::File) {
                    // The cache is keyed by the DTD's path. A DTD that fails to read is never
                    // stored, so each later document that names it tries again and reports the
                    // error again.
                    auto found = dtdTexts.find(choice.file);
                    if (found == dtdTexts.end()) {
                        try {
                            found =
                                dtdTexts.emplace(choice.file, vers::readDtdFile(choice.file)).first;
                        } catch (const vers::DtdFileError& e) {
                            // symlink_status with an error_code never throws. A dangling link
                            // still exists as a link, so it is reported as "cannot be read" rather
                            // than "missing".
                            std::error_code ignored;
                            const bool missing =
                                !fs::exists(fs::symlink_status(choice.file, ignored));
                            context.err << field(path) << ": the DTD "
                                        << field(choice.file.string())
                                        << (missing ? " is missing: " : " cannot be read: ")
                                        << field(e.what()) << '\n';
                            status = kExitFailure;
                            // Skipping ahead leaves this file without a summary line; the only
                            // record of it is the message on standard error.
                            continue;
                        }
                    }
                    dtdText = &found->second;
                }
                // When the choice is neither Native nor File, dtdText stays null and
                // validateWithDtd gets no DTD at all. This is the DOCTYPE case the help describes.
                const vers::ValidationResult result =
                    dtdText ? vers::validateWithDtdText(path, *dtdText)
                            : vers::validateWithDtd(path, std::nullopt);
                for (const vers::ValidationError& e : result.errors) {
                    context.out << field(path) << ':' << e.line;
                    // A column of 0 means the validator gave only a line, so the short FILE:LINE:
                    // MESSAGE form is printed.
                    if (e.column > 0)
                        context.out << ':' << e.column;
                    context.out << ": " << field(e.message) << '\n';
                }
                // An unchecked file still gets its summary line on standard output; the reason
                // goes only to standard error.
                if (!result.checked) {
                    context.err << field(path) << ": could not check: " << field(result.reason)
                                << '\n';
                }
                context.out << field(path) << '\t'
                            << (!result.checked ? "unchecked"
                                : result.valid  ? "valid"
                                                : "invalid")
                            << "\tdtd=" << field(choice.describe())
                            << "\terrors=" << result.errorCount << '\n';
                // The exit status follows the valid flag alone. The error lines printed above do
                // not set it by themselves.
                if (!result.valid)
                    status = kExitFailure;
            } catch (const std::exception& e) {
                // Any other exception marks this file as failed and moves on to the next file,
                // without a summary line.
                context.err << field(path) << ": " << e.what() << '\n';
                status = kExitFailure;
            }
        }
        return status;
    }
};

}  // namespace

// The validate command is only reachable through this factory, because the class sits in an
// unnamed namespace.
std::unique_ptr<Command> makeValidateCommand() {
    return std::make_unique<ValidateCommand>();
}

}  // namespace vel::cli
