// validate: whole documents against a DTD, with libxml2.
#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/fields.h"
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
               "(local files only). --dtd uses DTD for every file. Prints each\n"
               "error as FILE:LINE:COLUMN: MESSAGE (FILE:LINE: MESSAGE when the validator\n"
               "names only the element, at the line where its start tag ends), then\n"
               "  PATH valid|invalid dtd=DTD|native|DOCTYPE errors=N\n"
               "Exit status 1 when a file is invalid or cannot be read.\n" +
               std::string(kFieldEscapingHelp);
    }
    int run(const std::vector<std::string>& args, CliContext& context) override {
        const ParsedArgs parsed = parseArgs(args, {}, {"--dtd"});
        if (parsed.positional.empty()) {
            throw UsageError("Expected at least one file.");
        }
        const std::optional<std::string> forced = parsed.value({"--dtd"});
        int status = kExitSuccess;
        context.watchInterrupts();
        for (const std::string& path : parsed.positional) {
            if (context.stopRequested()) {
                context.err << "*** Validation stopped - user requested cancel\n";
                return kExitInterrupted;
            }
            try {
                const vers::DtdChoice choice = forced
                                                   ? vers::DtdChoice{vers::DtdChoice::File, *forced}
                                                   : vers::chooseDtd(path, context.programFolder());
                const bool native = choice.kind == vers::DtdChoice::Native;
                const std::optional<fs::path> dtd = choice.kind == vers::DtdChoice::File
                                                        ? std::optional(choice.file)
                                                        : std::nullopt;
                if (dtd && !fs::is_regular_file(*dtd)) {
                    context.err << field(path) << ": the DTD " << field(dtd->string())
                                << " is missing\n";
                    status = kExitFailure;
                    continue;
                }
                const vers::ValidationResult result =
                    native ? vers::validateWithDtdText(path, editor::nativeDtdText())
                           : vers::validateWithDtd(path, dtd);
                for (const vers::ValidationError& e : result.errors) {
                    context.out << field(path) << ':' << e.line;
                    if (e.column > 0)
                        context.out << ':' << e.column;
                    context.out << ": " << field(e.message) << '\n';
                }
                context.out << field(path) << '\t' << (result.valid ? "valid" : "invalid")
                            << "\tdtd="
                            << field(native ? "native"
                                     : dtd  ? dtd->string()
                                            : "DOCTYPE")
                            << "\terrors=" << result.errorCount << '\n';
                if (!result.valid)
                    status = kExitFailure;
            } catch (const std::exception& e) {
                context.err << field(path) << ": " << e.what() << '\n';
                status = kExitFailure;
            }
        }
        return status;
    }
};

}  // namespace

std::unique_ptr<Command> makeValidateCommand() {
    return std::make_unique<ValidateCommand>();
}

}  // namespace vel::cli
