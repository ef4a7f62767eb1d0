// find: the packages in a folder tree whose package metadata match every criterion.
#include <system_error>

#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/fields.h"
#include "finder/folder_reader.h"
#include "finder/package_search.h"
#include "finder/search_profiles.h"
#include "metadata/grid_file.h"

namespace vel::cli {

namespace {

namespace fs = std::filesystem;

struct FindOptions {
    fs::path folder;
    std::optional<std::string> profileName;
    std::optional<fs::path> profileFile;
    std::vector<std::string> metaLines;
    bool exact = false;
    bool recurse = true;
    bool followLinks = false;
    int readers = finder::SearchOptions().readers;
};

// Turns the arguments into FindOptions or throws UsageError. The switches take no value, and the
// four options do. The checks run in this order: exactly one positional folder, then --readers,
// then the clash between the two profile options, then each --meta. The first check that fails is
// the one the user hears about.
FindOptions parseFindArgs(const std::vector<std::string>& args) {
    const ParsedArgs parsed = parseArgs(args, {"--exact", "--no-recurse", "--follow-links"},
                                        {"--profile", "--profile-file", "--meta", "--readers"});
    if (parsed.positional.size() != 1) {
        throw UsageError("Expected one folder.");
    }
    FindOptions options;
    options.folder = parsed.positional[0];
    options.exact = parsed.has("--exact");
    options.recurse = !parsed.has("--no-recurse");
    options.followLinks = parsed.has("--follow-links");
    options.profileName = parsed.value({"--profile"});
    if (const auto file = parsed.value({"--profile-file"})) {
        options.profileFile = fs::path(*file);
    }
    if (const auto readers = parsed.value({"--readers"})) {
        try {
            std::size_t used = 0;
            // With std::stoi and the count of characters it used, trailing text is caught. For
            // example, "8x" parses as 8 with used = 1, which is not 2, so it is rejected. Values
            // out of range ("0", "65") are rejected by throwing out_of_range into the catch just
            // below. That catch turns it, and stoi's own failures, into the same usage message.
            options.readers = std::stoi(*readers, &used);
            if (used != readers->size() || options.readers < 1 || options.readers > 64) {
                throw std::out_of_range("readers");
            }
        } catch (const std::exception&) {
            throw UsageError("--readers needs a number from 1 to 64: " + *readers);
        }
    }
    if (options.profileName && options.profileFile) {
        throw UsageError("Give --profile or --profile-file, not both.");
    }
    // Walks every parsed option and value rather than asking for --meta once. This keeps each
    // repeated --meta, in the order typed.
    for (const auto& [option, value] : parsed.values) {
        if (option != "--meta") {
            continue;
        }
        const std::size_t at = value.find('=');
        // The '=' must exist and have text on both sides. "Title=" fails because at + 1 == size.
        // "=x" fails because at == 0. "a=b=c" passes: the name is "a" and the value is "b=c",
        // since find returns the first '='.
        if (at == 0 || at == std::string::npos || at + 1 == value.size()) {
            throw UsageError("--meta needs NAME=VALUE, both not empty: " + value);
        }
        options.metaLines.push_back(value);
    }
    return options;
}

// Prints each match the moment the search reports it, as one escaped path per line, so an
// interrupted run still shows what was found. It counts matches for the exit status. It keeps only
// the newest progress report, which is read once the search ends.
class PrintingObserver : public finder::SearchObserver {
  public:
    explicit PrintingObserver(CliContext& context) : context_(context) {}
    void matched(const fs::path& path) override {
        context_.out << field(path.string()) << '\n';
        ++matches_;
    }
    void progress(const finder::SearchProgress& progress) override { last_ = progress; }
    // The search polls this to learn that Ctrl-C asked it to stop.
    bool cancelled() override { return context_.stopRequested(); }

    std::uint64_t matches() const { return matches_; }
    const finder::SearchProgress& last() const { return last_; }

  private:
    CliContext& context_;
    std::uint64_t matches_ = 0;
    finder::SearchProgress last_;
};

class FindCommand : public Command {
  public:
    std::string_view name() const override { return "find"; }
    std::string_view summary() const override {
        return "find packages whose metadata match a search profile";
    }
    std::string help() const override {
        return "Usage: velpack-cli find DIR [--profile NAME | --profile-file FILE]\n"
               "                       [--meta NAME=VALUE]... [--exact] [--no-recurse]\n"
               "                       [--follow-links] [--readers N]\n"
               "Prints the path of every package (*.xmlp in any letter case) under DIR whose\n"
               "package metadata satisfy every criterion, one per line, in the order found.\n"
               "Only the head of each file is read, and only regular files are opened: pipes,\n"
               "devices and sockets named like packages are skipped. The walk stays inside\n"
               "DIR: symbolic links below it are not followed, and the system's own trees\n"
               "(proc, sysfs and other pseudo file systems) are never walked.\n"
               "  --profile NAME       criteria from searchprofiles/NAME.vlpf in the program "
               "folder\n"
               "  --profile-file FILE  criteria from a search profile file\n"
               "  --meta NAME=VALUE    one more criterion (after the profile's); may repeat\n"
               "  --exact              a value must equal the metadata content, not occur in it\n"
               "  --no-recurse         search DIR only, not its subfolders\n"
               "  --follow-links       follow symbolic links to files and folders, also out of\n"
               "                       DIR (each folder is still walked once)\n"
               "  --readers N          files read at once (default 8; 1 to 64)\n"
               "Names and values compare without regard to case, and with the metadata as it\n"
               "reads: &amp; &lt; &gt; &quot; &apos; and numeric references in the file match\n"
               "the characters typed. A package without file entries is matched on its\n"
               "metadata like any other. With no criteria every package whose PackageMetadata\n"
               "holds anything is listed, every package without file entries, and every VEO.\n"
               "Exit status: 0 when a package matched, 1 when none did,\n"
               "2 on bad usage, 130 when Ctrl-C stopped it (the matches so far are printed).\n" +
               std::string(kFieldEscapingHelp);
    }
    int run(const std::vector<std::string>& args, CliContext& context) override {
        const FindOptions options = parseFindArgs(args);
        std::error_code error;
        // The error_code overload keeps a failure such as a denied permission from throwing; its
        // text is added to the refusal instead.
        if (!fs::is_directory(options.folder, error)) {
            throw RefusedError("Not a folder: " + field(options.folder.string()) +
                               (error ? " (" + error.message() + ")" : ""));
        }
        // Refused before any walking when the folder sits on a system pseudo file system; the
        // optional holds that file system's name.
        if (const auto system = finder::systemFileSystem(options.folder)) {
            throw RefusedError("Not searched: " + field(options.folder.string()) + " is on the " +
                               *system + " file system, which holds no packages");
        }
        std::vector<std::string> lines;
        // An explicit --profile-file is used as given. A --profile NAME is looked up under the
        // program folder through finder::profileFile.
        if (options.profileName || options.profileFile) {
            const fs::path file = options.profileFile ? *options.profileFile
                                                      : finder::profileFile(context.programFolder(),
                                                                            *options.profileName);
            metadata::GridTable grid(2, 1);
            try {
                finder::loadSearchProfile(grid, file);
            } catch (const metadata::GridFileError& e) {
                throw RefusedError(field(e.what()));
            }
            lines = finder::criteriaLines(finder::profileRows(grid));
        }
        // The --meta criteria come after the profile's, as the help text promises.
        lines.insert(lines.end(), options.metaLines.begin(), options.metaLines.end());

        finder::SearchOptions search;
        search.location = options.folder;
        search.recurse = options.recurse;
        search.criteria = finder::parseCriteria(lines);
        search.exact = options.exact;
        search.readers = options.readers;
        search.followLinks = options.followLinks;
        PrintingObserver observer(context);
        // Interrupt watching starts just before the search, so parse and profile errors above end
        // the run normally.
        context.watchInterrupts();
        const finder::SearchOutcome outcome = finder::searchPackages(search, observer);
        // Matches are flushed to standard output before the skipped-files note goes to standard
        // error. This keeps the two in order when both reach a terminal.
        context.out.flush();
        if (observer.last().unreadable > 0) {
            context.err << "velpack-cli find: " << observer.last().unreadable
                        << " files or folders skipped (unreadable or not packages)\n";
        }
        // A cancelled search exits with the interrupt status even when matches were printed.
        // Otherwise the status is success when at least one package matched, and failure when none
        // did.
        if (outcome == finder::SearchOutcome::Cancelled) {
            return kExitInterrupted;
        }
        return observer.matches() > 0 ? kExitSuccess : kExitFailure;
    }
};

}  // namespace

std::unique_ptr<Command> makeFindCommand() {
    return std::make_unique<FindCommand>();
}

}  // namespace vel::cli
