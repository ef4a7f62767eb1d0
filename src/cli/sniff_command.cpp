// sniff: the kind of each file, as the open command sees it.
#include <cstdio>

#include "cli/arguments.h"
#include "cli/commands.h"
#include "engine/package_sniffer.h"

namespace vel::cli {

namespace {

const char* yesNo(bool value) {
    return value ? "yes" : "no";
}

// Root names come from arbitrary files: control bytes (a TAB would split the fields) and bytes
// that are not text are shown as \xHH.
std::string printable(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7f || c == '\\') {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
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
               "A file that cannot be read gives PATH error=MESSAGE and exit status 1.\n";
    }
    int run(const std::vector<std::string>& args, CliContext& context) override {
        const std::vector<std::string> files = parseArgs(args, {}, {}).positional;
        if (files.empty()) {
            throw UsageError("Expected at least one file.");
        }
        int status = kExitSuccess;
        for (const std::string& file : files) {
            try {
                const engine::SniffResult r = engine::SniffPackageFile(file);
                context.out << file << "\tcapable=" << yesNo(r.packageCapable)
                            << "\tembedded=" << yesNo(r.holdsEmbeddedData)
                            << "\troot=" << printable(r.rootName) << "\tveo=" << yesNo(r.isVeo)
                            << '\n';
            } catch (const std::exception& e) {
                context.out << file << "\terror=" << e.what() << '\n';
                status = kExitFailure;
            }
        }
        return status;
    }
};

}  // namespace

std::unique_ptr<Command> makeSniffCommand() {
    return std::make_unique<SniffCommand>();
}

}  // namespace vel::cli
