// sniff: the kind of each file, as the open command sees it.
#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/fields.h"
#include "cli/v3_commands.h"
#include "engine/package_sniffer.h"
#include "vers/v2_reader.h"

namespace vel::cli {

namespace {

// Gives the fixed words "yes" and "no" that every flag field of a sniff line uses, so a script can
// compare plain strings.
const char* yesNo(bool value) {
    return value ? "yes" : "no";
}

class SniffCommand : public Command {
  public:
    std::string_view name() const override { return "sniff"; }
    std::string_view summary() const override { return "tell the kind of package files"; }
    std::string help() const override {
        return "Usage: velpack-cli sniff FILE...\n"
               "Prints one line per file, fields separated by a TAB:\n"
               "  PATH capable=yes|no embedded=yes|no root=NAME veo=yes|no\n"
               "capable: the file can carry files; embedded: its first entry holds encoded\n"
               "data (a built package) rather than an include comment (a definition).\n"
               "A VERS V2 object made by other tools ends its line with kind=vers-v2: it\n"
               "carries its documents, though not in the entries of our own packages.\n"
               "A VERS V3 object (a zip whose entries sit below one NAME.veo/ folder holding\n"
               "VEOContent.xml, whatever the file's name) gives PATH capable=yes embedded=yes\n"
               "root= veo=no kind=vers-v3.\n"
               "A file that cannot be read gives PATH error=MESSAGE and exit status 1.\n" +
               std::string(kFieldEscapingHelp);
    }
    // Each file is handled on its own. A file that throws gets an error line and sets the exit
    // status to 1, but the loop still goes on, so one unreadable file never hides the results for
    // the files after it.
    int run(const std::vector<std::string>& args, CliContext& context) override {
        // No flags and no options with values are declared, so every argument is taken as a file
        // path.
        const std::vector<std::string> files = parseArgs(args, {}, {}).positional;
        if (files.empty()) {
            throw UsageError("Expected at least one file.");
        }
        int status = kExitSuccess;
        for (const std::string& file : files) {
            try {
                // A V3 object is answered before the package sniffer runs, with fixed fields: root
                // is empty and veo is no, whatever the zip holds.
                if (isV3Object(file)) {
                    context.out << field(file)
                                << "\tcapable=yes\tembedded=yes\troot=\tveo=no\tkind=vers-v3\n";
                    continue;
                }
                // The V2 test runs apart from the sniffer and is ORed into two fields. For
                // example, if the sniffer reports packageCapable=false but isVersV2File is true,
                // the line reads capable=yes embedded=yes and ends with kind=vers-v2.
                const engine::SniffResult r = engine::SniffPackageFile(file);
                const bool v2 = vers::isVersV2File(file);
                context.out << field(file) << "\tcapable=" << yesNo(r.packageCapable || v2)
                            << "\tembedded=" << yesNo(r.holdsEmbeddedData || v2)
                            << "\troot=" << field(r.rootName) << "\tveo=" << yesNo(r.isVeo)
                            << (v2 ? "\tkind=vers-v2" : "") << '\n';
            } catch (const std::exception& e) {
                // The message goes through field() like the path, so it stays on one line. The
                // status stays at failure even if later files succeed.
                context.out << field(file) << "\terror=" << field(e.what()) << '\n';
                status = kExitFailure;
            }
        }
        return status;
    }
};

}  // namespace

// The sniff command is only reachable through this factory, because the class sits in an unnamed
// namespace.
std::unique_ptr<Command> makeSniffCommand() {
    return std::make_unique<SniffCommand>();
}

}  // namespace vel::cli
