// batch: one native package per file, with shared metadata.
#include <algorithm>
#include <array>
#include <functional>
#include <iostream>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/stream_log.h"
#include "engine/errors.h"
#include "engine/file_io.h"
#include "engine/number_format.h"
#include "engine/secrets.h"
#include "engine/text_util.h"
#include "metadata/field_rules.h"
#include "metadata/grid_file.h"
#include "metadata/package_metadata.h"
#include "packaging/batch_build.h"
#include "packaging/batch_check.h"
#include "packaging/batch_sheet.h"

namespace fs = std::filesystem;

namespace vel::cli {

namespace {

// Settings of one batch run. parseBatchOptions fills them from the arguments, and run then adds
// the names read from --files-from and the sheet as one more input. Neither the dry run nor the
// build changes them afterwards.
struct BatchCommandOptions {
    // Absolute and without "." or ".." parts; kept as text, since a path object of its parts
    // costs several times as much and a batch may list millions of files.
    std::vector<std::string> files;
    // When absent, run falls back to the build path of the settings. Either way it is made
    // absolute against the current folder.
    std::optional<fs::path> outputFolder;
    // One line per --meta, made by makeMetadataLine in the order given. This is the metadata
    // shared by every package whose file has no sheet row.
    std::vector<std::string> metadataLines;
    // A file is zipped when either this or encrypt is set.
    bool compress = false;
    bool encrypt = false;
    // True unless --no-overwrite is given.
    bool overwrite = true;
    bool stopOnError = false;
    PasswordOptions password;
    std::vector<fs::path> otherInputs;     // read besides the files: no output may replace them
    // parseJobs never returns 0, so 0 here only means the option was absent. Both the dry run and
    // the build then use the core count, or 1 when that count is reported as 0.
    std::size_t jobs = 0;                  // 0: one per core
    std::optional<std::string> filesFrom;  // "-" for standard input
    // Accepted only together with filesFrom; parseBatchOptions refuses it alone.
    bool nullSeparated = false;
    // Kept beside metadataLines so that each file's sheet row can be merged over these pairs
    // before its lines are made.
    packaging::MetaPairs metaPairs;  // the --meta values, as given
    std::optional<fs::path> metadataCsv;
    // When absent, the schema of the settings is used. A schema named here must yield at least one
    // tag.
    std::optional<std::string> schema;
    bool allowMissingRows = false;
    bool allowUnknownColumns = false;
    bool despiteSheetErrors = false;
    bool dryRun = false;
    // May be false only with dryRun; parseBatchOptions refuses --no-hash otherwise.
    bool hash = true;
    packaging::HiddenRule hidden = packaging::HiddenRule::Report;
    std::optional<fs::path> report;
};

// Upper bound for --jobs. The messages of parseJobs spell out the same 256.
constexpr std::size_t kMaxJobs = 256;

// Accepts decimal digits only: no sign, spaces or prefix, while leading zeros pass ("007" gives
// 7). Empty text leaves jobs at 0 and is refused by the final check.
std::size_t parseJobs(const std::string& text) {
    std::size_t jobs = 0;
    for (char c : text) {
        // The bound is tested before each digit is added, so the value stops growing at 2569 at
        // most and cannot overflow. For example, "99999" becomes 9, then 99, then 999, and the
        // fourth digit throws because 999 > 256.
        if (c < '0' || c > '9' || jobs > kMaxJobs) {
            throw UsageError("--jobs takes a number from 1 to 256, not " + text + ".");
        }
        jobs = jobs * 10 + std::size_t(c - '0');
    }
    // Refuses "0", empty text, and the values 257 to 2569 that got past the loop, such as "1000".
    if (jobs == 0 || jobs > kMaxJobs) {
        throw UsageError("--jobs takes a number from 1 to 256, not " + text + ".");
    }
    return jobs;
}

// The longest name a list may hold: the system's own limit on a path.
constexpr std::size_t kLongestListedName = 4096;

// A listed name as the batch keeps it: absolute and lexically normal. Names that are so already
// (most lists hold such) are taken as they are, which is far cheaper than taking them apart.
std::string listedPath(const std::string& name) {
    // Static: the current folder is read once, at the first call, and a later change of the
    // working folder is not seen. If the current folder cannot be found, fs::current_path throws.
    static const std::string here = fs::current_path().string();
    // Relative names are joined to the current folder with a single '/', which gives the cheap
    // test below a full path to look at.
    std::string file = name.starts_with('/') ? name : here + "/" + name;
    // A path with no empty, "." or ".." part and no trailing slash is already lexically normal.
    // For example, "/a/./b" fails the test and is normalised, while "/a/b" is returned as built.
    // When the current folder is "/" itself, the join gives "//" and takes the slow path.
    const bool plain = file.find("//") == std::string::npos &&
                       file.find("/./") == std::string::npos &&
                       file.find("/../") == std::string::npos && !file.ends_with("/.") &&
                       !file.ends_with("/..") && !file.ends_with('/');
    // The slow path normalises by text alone, so ".." removes the part before it without following
    // symbolic links.
    return plain ? file : fs::absolute(name).lexically_normal().string();
}

// The files of a batch without repeats. Each name is known by its hash and the place of its
// first file, which costs a fraction of a set of the names; names whose hashes meet are
// compared as text.
class ListedFiles {
  public:
    // Indexes the names the vector already holds: for each hash, the place of the first name with
    // that hash. The vector is held by reference and must outlive this object.
    explicit ListedFiles(std::vector<std::string>& files) : files_(files) {
        for (std::uint32_t i = 0; i < files_.size(); ++i) {
            first_.try_emplace(std::hash<std::string>()(files_[i]), i);
        }
    }
    // Keeps the first occurrence of each name, in the order met. Example: "a" and "b" share a
    // hash. "a" takes the hash, "b" differs from it and enters others_, and a second "b" is
    // dropped because others_ already holds it.
    void add(std::string file) {
        // The place the name will take if it is kept, and what try_emplace records for a new hash.
        const auto at = static_cast<std::uint32_t>(files_.size());
        const auto [first, fresh] = first_.try_emplace(std::hash<std::string>()(file), at);
        if (!fresh && (files_[first->second] == file || !others_.insert(file).second)) {
            return;
        }
        files_.push_back(std::move(file));
    }

  private:
    std::vector<std::string>& files_;
    // Hash of a name, mapped to the place of the first kept name with that hash.
    std::unordered_map<std::size_t, std::uint32_t> first_;
    std::unordered_set<std::string> others_;  // names whose hash an earlier name had
};

// One name per line (a CR before the line break is dropped) or per NUL; empty names are
// skipped. The list is read in pieces and only the names are held; a name longer than any path
// can be, or a list that cannot be read to its end, is an error (UsageError): a list cut short
// must never pass for a shorter one.
void readFileList(const std::function<std::size_t(char*, std::size_t)>& read, bool nullSeparated,
                  ListedFiles& files) {
    // In NUL mode a line break is an ordinary byte of a name, and a CR is kept.
    const char separator = nullSeparated ? '\0' : '\n';
    std::string name;
    // Counts every separator, empty entries included, so an error names the name's 1-based place
    // in the list.
    std::size_t line = 1;
    const auto take = [&] {
        // Only one CR directly before the line break is removed: "a.txt\r\n" gives "a.txt".
        if (!nullSeparated && !name.empty() && name.back() == '\r') {
            name.pop_back();
        }
        if (!name.empty()) {
            // Each name is made absolute and checked against every name kept so far, command-line
            // files included.
            files.add(listedPath(name));
        }
        name.clear();
        ++line;
    };
    // The list is read 64 KiB at a time. Because name survives from one piece to the next, a name
    // may span two pieces.
    std::vector<char> piece(64 * 1024);
    // A read of 0 bytes ends the list. Both read functions used by run throw on a failed read, so
    // 0 only means the end.
    while (const std::size_t n = read(piece.data(), piece.size())) {
        for (std::size_t i = 0; i < n; ++i) {
            if (piece[i] == separator) {
                take();
                continue;
            }
            // Tested before each byte is appended, so a name of exactly 4096 bytes passes and the
            // 4097th byte throws. The CR counts too: a 4096-byte name followed by "\r\n" is
            // refused.
            if (name.size() >= kLongestListedName) {
                throw UsageError("Name " + std::to_string(line) + " of the list is longer than " +
                                 std::to_string(kLongestListedName) +
                                 " bytes, more than any path can be.");
            }
            name += piece[i];
        }
    }
    // Takes a last name that has no separator after it. After a closing separator, name is empty
    // and nothing is added.
    take();
}

// A command line has no one to ask: leaving out --meta is the user's answer already. Errors go to
// standard error.
class CommandLineAnswers : public platform::UserMessages {
  public:
    explicit CommandLineAnswers(std::ostream& err) : err_(err) {}
    // Only error messages are written, prefixed with the command name. Every message, errors
    // included, is answered Yes, so any question put during the build goes ahead.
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

// Writes "[number/total] path" to standard error before each file, for example "[3/10]
// /data/x.bin", but only when standard error is a terminal. A stop is whatever the context reports
// as requested.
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

// The tag names of a schema's grid (row 0 is its header), or none without a schema file.
std::vector<std::string> schemaTags(const fs::path& programFolder, const std::string& schema) {
    // Reads programFolder/schemas/NAME.tgs. Column 0 of each row after the header is a tag, and
    // cells that are blank after trimming are skipped. The tag is stored as written, without
    // trimming.
    std::vector<std::string> tags;
    const fs::path file = programFolder / "schemas" / (schema + ".tgs");
    std::error_code ec;
    // An empty name, one that checkSafeName objects to, or a path that is not a regular file
    // yields no tags. Because || stops early, the file system is asked about the path only for a
    // name that passed the check.
    if (schema.empty() || !metadata::checkSafeName(schema, "schema").empty() ||
        !fs::is_regular_file(file, ec)) {
        return tags;
    }
    metadata::GridTable grid;
    metadata::loadGrid(grid, file, metadata::GridFlavor::Velpack, false);
    for (int row = 1; row < grid.rows(); ++row) {
        if (!engine::trim(grid.cell(0, row)).empty()) {
            tags.push_back(grid.cell(0, row));
        }
    }
    return tags;
}

// The required tags and controlled values of a schema's custom field schema, if any.
std::vector<metadata::FieldRule> schemaFieldRules(const fs::path& programFolder,
                                                  const std::string& schema) {
    // Uses the same gate as schemaTags, for the .sbf file. No file means no rules, and no rule
    // checks are made later.
    const fs::path file = programFolder / "schemas" / (schema + ".sbf");
    std::error_code ec;
    if (schema.empty() || !metadata::checkSafeName(schema, "schema").empty() ||
        !fs::is_regular_file(file, ec)) {
        return {};
    }
    metadata::GridTable kinds;
    metadata::loadGrid(kinds, file, metadata::GridFlavor::Velpack, false);
    return metadata::loadFieldRules(kinds, programFolder);
}

// Keeps each file's outcome for the report.
class ReportingProgress : public TerminalProgress {
  public:
    // results has one slot per file given to the build. finished grows only up to the highest
    // index reported, so readers must check its size first.
    ReportingProgress(const CliContext& context, std::size_t files)
        : TerminalProgress(context), results(files) {}
    void fileFinished(std::size_t index, const engine::BatchPackageResult& result) override {
        // at() throws for an index beyond the files the progress was made for.
        results.at(index) = result;
        finished.resize(std::max(finished.size(), index + 1), false);
        finished[index] = true;
    }
    std::vector<engine::BatchPackageResult> results;
    std::vector<bool> finished;
};

// An empty string means the package was built. Otherwise there are three outcomes: never reached,
// failed, or left alone because its package already exists.
std::string problemsOfRun(const engine::BatchPackageResult& result, bool finished) {
    if (!finished) {
        return "not processed";
    }
    if (!result.ok) {
        return "failed (see the log)";
    }
    return result.built ? std::string() : "its package exists and stays: not built";
}

// One pass over the arguments. Each non-option becomes a listed file at once, absolute and without
// repeats, and every argument after "--" is a file. For a repeated option the last value wins,
// except --meta, which adds. Checks that involve several options come after the loop.
BatchCommandOptions parseBatchOptions(const std::vector<std::string>& args) {
    BatchCommandOptions options;
    ListedFiles listed(options.files);
    ArgumentReader reader(args);
    while (!reader.done()) {
        if (!reader.atOption()) {
            listed.add(listedPath(reader.next()));
            continue;
        }
        const std::string option = reader.next();
        if (option == "-o" || option == "--output") {
            options.outputFolder = reader.valueOf(option);
        } else if (option == "--meta") {
            const std::string pair = reader.valueOf(option);
            // Split at the first '=', so the value may hold more: "title=a=b" gives the name
            // "title" and the value "a=b".
            const std::size_t eq = pair.find('=');
            if (eq == std::string::npos) {
                throw UsageError("--meta takes NAME=VALUE, not " + pair + ".");
            }
            try {
                // A pair that makeMetadataLine refuses, such as one whose value has control
                // characters other than line breaks and tabs, becomes a usage error.
                options.metadataLines.push_back(
                    packaging::makeMetadataLine(pair.substr(0, eq), pair.substr(eq + 1)));
            } catch (const engine::VelError& e) {
                throw UsageError(e.what());
            }
            options.metaPairs.emplace_back(pair.substr(0, eq), pair.substr(eq + 1));
        } else if (option == "--metadata-csv") {
            options.metadataCsv = reader.valueOf(option);
        } else if (option == "--schema") {
            options.schema = reader.valueOf(option);
        } else if (option == "--allow-missing-rows") {
            options.allowMissingRows = true;
        } else if (option == "--allow-unknown-columns") {
            options.allowUnknownColumns = true;
        } else if (option == "--despite-sheet-errors") {
            options.despiteSheetErrors = true;
        } else if (option == "--dry-run") {
            options.dryRun = true;
        } else if (option == "--no-hash") {
            options.hash = false;
        } else if (option == "--hidden") {
            const std::string rule = reader.valueOf(option);
            const auto parsed = packaging::parseHiddenRule(rule);
            if (!parsed) {
                throw UsageError("--hidden takes include, exclude or report, not " + rule + ".");
            }
            options.hidden = *parsed;
        } else if (option == "--report") {
            options.report = reader.valueOf(option);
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
    // Only the arguments are checked here. A list that yields no names is not refused.
    if (options.files.empty() && !options.filesFrom) {
        throw UsageError("Expected at least one file.");
    }
    if (options.password.given() && !options.encrypt) {
        throw UsageError("A password protects files only with --encrypt.");
    }
    if (!options.metadataCsv &&
        (options.allowMissingRows || options.allowUnknownColumns || options.despiteSheetErrors)) {
        throw UsageError(
            "--allow-missing-rows, --allow-unknown-columns and "
            "--despite-sheet-errors describe the sheet of --metadata-csv.");
    }
    // Real packages always record their digest, so turning hashing off is allowed only in a dry
    // run.
    if (!options.dryRun && !options.hash) {
        throw UsageError("--no-hash belongs to --dry-run: a package always records its digest.");
    }
    return options;
}

// The dry run: every check, nothing written but the report asked for. Exit 0 when nothing
// would fail.
int dryRun(const BatchCommandOptions& parsed, const fs::path& buildFolder,
           std::uint64_t metadataBytes, std::size_t sheetProblems,
           const std::function<std::vector<fs::path>()>& inputs, CliContext& context) {
    packaging::BatchCheckOptions options;
    options.buildFolder = buildFolder;
    options.overwrite = parsed.overwrite;
    options.hash = parsed.hash;
    options.hidden = parsed.hidden;
    // hardware_concurrency may return 0; the max turns that into one job.
    options.jobs = parsed.jobs ? parsed.jobs : std::max(1u, std::thread::hardware_concurrency());
    options.metadataBytesPerPackage = metadataBytes;
    TerminalProgress progress(context);
    // Interrupts are watched from here on, so a Ctrl-C during the check can end it as cancelled.
    context.watchInterrupts();
    const packaging::BatchCheck check = packaging::checkBatch(parsed.files, options, progress);
    if (check.cancelled) {
        return kExitInterrupted;
    }
    std::ostream& out = context.out;
    out << "Dry run: nothing is built.\n";
    out << "size\tfile\tproblems\n";
    // One counter for each of the 14 lowest bits of problems, in the order of kNames. Bits above
    // these are neither counted nor named.
    std::array<std::size_t, 14> counts{};
    std::string line;
    for (std::size_t i = 0; i < parsed.files.size(); ++i) {
        const packaging::FileCheck& file = check.files[i];
        for (std::size_t bit = 0; bit < counts.size(); ++bit) {
            // Each file adds 1 under every bit it has. For example, problems 0b101 adds to
            // "missing" and "unreadable".
            counts[bit] += (file.problems >> bit) & 1u;
        }
        // One buffer is reused for every file, and each row goes out in a single write.
        line = std::to_string(file.size);
        line += '\t';
        // Escaped so that a tab or line break in a file name cannot shift columns or start a false
        // row.
        line += engine::escapeControls(parsed.files[i]);
        line += '\t';
        if (file.problems != 0) {
            line += engine::escapeControls(
                packaging::describeProblems(file, parsed.files[i], parsed.files));
        }
        line += '\n';
        out << line;
    }
    static constexpr std::array<std::string_view, 14> kNames = {
        "missing",
        "not regular files",
        "unreadable",
        "package names taken by an earlier file",
        "hidden or system files",
        "hidden or system files left out",
        "names Windows or a zip cannot hold",
        "package names over 255 bytes",
        "paths over 260 characters",
        "names differing only in letter case or Unicode form",
        "zero-byte files",
        "duplicate contents",
        "packages to replace",
        "packages that exist and stay"};
    out << "\nFiles to package: " << check.toPackage << " ("
        << engine::formatThousands(check.bytesToPackage) << " bytes)\n";
    for (std::size_t bit = 0; bit < counts.size(); ++bit) {
        if (counts[bit] != 0) {
            out << "  " << kNames[bit] << ": " << counts[bit] << '\n';
        }
    }
    if (!parsed.hash) {
        out << "  duplicate contents: not looked for (--no-hash)\n";
    }
    if (sheetProblems != 0) {
        out << "  faults of the sheet: " << sheetProblems << '\n';
    }
    out << "Files that would fail: " << check.failing << '\n';
    out << "Space needed: about " << engine::formatThousands(check.spaceNeeded) << " bytes, ";
    // The free space may be unknown. When it is known, a shortfall is marked on the same line.
    if (check.freeSpace) {
        out << engine::formatThousands(*check.freeSpace) << " bytes free in "
            << buildFolder.string() << (check.enoughSpace() ? "\n" : " - NOT ENOUGH\n");
    } else {
        out << "free space of " << buildFolder.string() << " unknown\n";
    }
    // Rounds to the nearest second for non-negative estimates: 12.5 shows as 13 and 12.4 as 12.
    out << "Estimated time: about "
        << engine::formatThousands(static_cast<std::uint64_t>(check.estimatedSeconds + 0.5))
        << " seconds\n";
    if (parsed.report) {
        try {
            packaging::writeBatchReport(
                *parsed.report, parsed.files.size(),
                [&](std::size_t i) {
                    const packaging::FileCheck& file = check.files[i];
                    packaging::ReportRow row;
                    row.source = parsed.files[i];
                    // No size for a file that would fail or is missing.
                    if (!(file.problems & (packaging::kFailingProblems | packaging::kMissing))) {
                        row.size = file.size;
                    }
                    // No package path when no package would be written: a failing file, one left
                    // out, or one whose existing package stays.
                    if (!(file.problems & (packaging::kFailingProblems | packaging::kLeftOut |
                                           packaging::kPackageKept))) {
                        row.package =
                            engine::batchPackagePath(fs::path(parsed.files[i]), buildFolder);
                    }
                    row.sha256 = packaging::sha256Hex(file);
                    row.problems = packaging::describeProblems(file, parsed.files[i], parsed.files);
                    return row;
                },
                inputs());
        } catch (const std::exception& e) {
            context.err << "velpack-cli batch: cannot write the report: " << e.what() << '\n';
            return kExitFailure;
        }
    }
    // Exit 0 only when the check found nothing failing and the sheet had no faults.
    return check.clean() && sheetProblems == 0 ? kExitSuccess : kExitFailure;
}

class BatchCommand : public Command {
  public:
    std::string_view name() const override { return "batch"; }
    std::string_view summary() const override { return "build one package per file"; }
    std::string help() const override {
        return "Usage: velpack-cli batch FILE... [-o DIR] [--meta NAME=VALUE]... [--compress]\n"
               "         [--encrypt] [password option] [--no-overwrite] [--stop-on-error]\n"
               "         [-j N] [--files-from LIST|- [--null]] [--metadata-csv SHEET]\n"
               "         [--dry-run [--no-hash]] [--hidden include|exclude|report]\n"
               "         [--report REPORT]\n"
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
               "  --metadata-csv SHEET  each file's own metadata from a sheet (CSV): one row\n"
               "                     per file, named in the column \"file\" (or \"path\", else\n"
               "                     the first) by its path or file name; every other column\n"
               "                     is a tag (\"subject\" fills the subject) whose value\n"
               "                     replaces the --meta value of that tag. UTF-8 (with or\n"
               "                     without BOM) or windows-1252; comma, semicolon or tab\n"
               "  --schema NAME      the tag schema the columns must name (default: the\n"
               "                     preferences' schema; none: any name)\n"
               "  --allow-missing-rows     files without a row get the --meta values only\n"
               "  --allow-unknown-columns  columns that name no tag of the schema are kept\n"
               "  --despite-sheet-errors   build even when the sheet has faults\n"
               "  --dry-run          check everything and build nothing: sizes, missing and\n"
               "                     unreadable files, hidden and system files, names Windows\n"
               "                     or a zip cannot hold, names differing only in case or\n"
               "                     Unicode form, zero-byte files, duplicate contents,\n"
               "                     existing packages, space needed and free, estimated time;\n"
               "                     exit status 1 when anything would fail\n"
               "  --no-hash          with --dry-run: no SHA-256, so no duplicate search\n"
               "  --hidden RULE      hidden and system files are kept (include), left out\n"
               "                     (exclude) or kept and reported (report, the default)\n"
               "  --report REPORT    a CSV report, one row per file: source, package, size,\n"
               "                     SHA-256, problems (dry run and real run alike)\n"
               "A list that cannot be read to its end, or that holds a name longer than 4096\n"
               "bytes, stops the run before anything is built (exit status 1). Each package\n"
               "records its file's SHA-256, size and modification time; the files are only\n"
               "read. A sheet's faults are told with their line numbers and nothing is built.\n"
               "With --no-overwrite a package goes in place only\n"
               "where no file stands at that moment, so parallel runs never replace each\n"
               "other's packages. A --meta value keeps line breaks and tabs; other control\n"
               "characters are refused.\n"
               "The exit status is 1 when any file failed, 2 when a package would replace one\n"
               "of the files given (nothing is built then), 130 when Ctrl-C stopped the run\n"
               "between two files (a second Ctrl-C ends it at once).\n" +
               std::string(kPasswordHelp);
    }
    // Reads the list into the files given, matches the sheet and checks its rules, then either
    // runs the dry run or builds the packages and writes the report. Exit codes follow the help
    // text.
    int run(const std::vector<std::string>& args, CliContext& context) override {
        BatchCommandOptions parsed = parseBatchOptions(args);
        if (parsed.filesFrom) {
            // A fresh ListedFiles over the files from the arguments, so list names that repeat
            // them, or repeat each other, are dropped. List names come after the argument files.
            ListedFiles listed(parsed.files);
            try {
                if (*parsed.filesFrom == "-") {
                    // A stream supplied by the context is read in place of std::cin.
                    std::istream& in = context.in ? *context.in : std::cin;
                    readFileList(
                        [&in](char* data, std::size_t size) {
                            // A short last read sets eof but not bad, so its bytes still count
                            // through gcount. The next call returns 0 and ends the list.
                            in.read(data, static_cast<std::streamsize>(size));
                            if (in.bad()) {
                                throw engine::IoError("Cannot read the list from standard input.");
                            }
                            return static_cast<std::size_t>(in.gcount());
                        },
                        parsed.nullSeparated, listed);
                } else {
                    engine::InputFile list(*parsed.filesFrom);
                    // A folder is refused by name before any read is tried.
                    if (list.isFolder()) {
                        throw engine::IoError(*parsed.filesFrom + " is a folder.");
                    }
                    readFileList(
                        [&list](char* data, std::size_t size) { return list.read(data, size); },
                        parsed.nullSeparated, listed);
                }
            } catch (const UsageError& e) {
                context.err << "velpack-cli batch: " << e.what() << '\n';
                return kExitFailure;
            } catch (const std::exception& e) {
                context.err << "velpack-cli batch: cannot read the list: " << e.what() << '\n';
                return kExitFailure;
            }
        }
        // Metadata from a sheet: every fault of it is told before anything is built.
        std::vector<std::optional<std::vector<std::string>>> ownLines(parsed.files.size());
        std::size_t sheetProblems = 0;
        std::uint64_t metadataBytes = 0;
        for (const std::string& line : parsed.metadataLines) {
            // Each line counts as its length plus two bytes: "title: x" counts as 10.
            metadataBytes += line.size() + 2;
        }
        if (parsed.metadataCsv) {
            packaging::SheetRules rules;
            rules.allowMissingRows = parsed.allowMissingRows;
            rules.allowUnknownColumns = parsed.allowUnknownColumns;
            packaging::SheetMetadata sheet;
            std::vector<metadata::FieldRule> fieldRules;
            try {
                // Settings and schema files are read inside the try, so their errors are reported
                // against the sheet.
                const platform::VelpackSettings settings = context.settings();
                rules.subjectMetaName = settings.subjectMetaName;
                const std::string schema = parsed.schema ? *parsed.schema : settings.schema;
                rules.knownTags = schemaTags(context.programFolder(), schema);
                fieldRules = schemaFieldRules(context.programFolder(), schema);
                // Only an explicitly named schema must supply tags. The default schema may yield
                // none, and then knownTags stays empty for matchSheet.
                if (parsed.schema && rules.knownTags.empty()) {
                    throw UsageError("The schema " + *parsed.schema + " has no tags to check " +
                                     "the columns against.");
                }
                sheet = packaging::matchSheet(
                    metadata::readCsvFile(*parsed.metadataCsv),
                    std::vector<fs::path>(parsed.files.begin(), parsed.files.end()), rules);
            } catch (const UsageError&) {
                throw;
            } catch (const std::exception& e) {
                context.err << "velpack-cli batch: " << parsed.metadataCsv->string() << ": "
                            << e.what() << '\n';
                return kExitFailure;
            }
            for (const std::string& problem : sheet.problems) {
                context.err << "velpack-cli batch: " << parsed.metadataCsv->string() << ": "
                            << problem << '\n';
            }
            sheetProblems = sheet.problems.size();
            // Required tags and controlled values, for the metadata each package would get.
            if (!fieldRules.empty()) {
                // Every file is checked, including files without a row, against the --meta pairs
                // with its row merged over them. The "(line N)" suffix appears only when the file
                // has a row, since rowLine 0 means none.
                for (std::size_t i = 0; i < parsed.files.size(); ++i) {
                    const std::string row = sheet.rowLine[i]
                                                ? " (line " + std::to_string(sheet.rowLine[i]) + ")"
                                                : std::string();
                    for (const std::string& problem : metadata::checkFieldRules(
                             fieldRules,
                             packaging::mergeMetadata(parsed.metaPairs, sheet.perFile[i]))) {
                        context.err << "velpack-cli batch: " << parsed.files[i] << row << ": "
                                    << problem << '\n';
                        ++sheetProblems;
                    }
                }
            }
            // A dry run goes on, so that its report also counts the sheet faults. A real run stops
            // here unless --despite-sheet-errors was given.
            if (sheetProblems != 0 && !parsed.dryRun && !parsed.despiteSheetErrors) {
                context.err << "velpack-cli batch: nothing was built: the sheet has "
                            << sheetProblems << (sheetProblems == 1 ? " fault" : " faults")
                            << " (--despite-sheet-errors builds the files anyway).\n";
                return kExitFailure;
            }
            std::uint64_t ownBytes = 0;
            for (std::size_t i = 0; i < parsed.files.size(); ++i) {
                if (sheet.rowLine[i] == 0) {
                    continue;
                }
                try {
                    ownLines[i] = packaging::mergeMetadataLines(parsed.metaPairs, sheet.perFile[i]);
                } catch (const engine::VelError&) {
                    continue;  // told above; the file keeps the shared metadata
                }
                for (const std::string& line : *ownLines[i]) {
                    ownBytes += line.size() + 2;
                }
            }
            if (!parsed.files.empty()) {
                // The per-package estimate is the larger of the shared lines and the mean of the
                // own lines over all files, those without a row included. Example: shared 40
                // bytes, three files with own lines of 30, 60 and 0 bytes give a mean of 30, so
                // the estimate is 40.
                metadataBytes = std::max(metadataBytes, ownBytes / parsed.files.size());
            }
            // From here on the sheet counts as an input that no output may replace.
            parsed.otherInputs.push_back(*parsed.metadataCsv);
        }
        const fs::path buildFolder = fs::absolute(
            parsed.outputFolder ? *parsed.outputFolder : fs::path(context.settings().buildPath));
        // What the report may never replace, gathered only when there is one to write.
        const auto inputs = [&parsed] {
            std::vector<fs::path> all(parsed.files.begin(), parsed.files.end());
            all.insert(all.end(), parsed.otherInputs.begin(), parsed.otherInputs.end());
            return all;
        };
        // Returning here means a dry run asks for no password and creates no folder.
        if (parsed.dryRun) {
            return dryRun(parsed, buildFolder, metadataBytes, sheetProblems, inputs, context);
        }

        std::string password;
        // Made right after the empty string, before any secret enters it, and alive through every
        // return below.
        const engine::SecretGuard holdPassword(password);
        if (parsed.encrypt) {
            // No password obtained gives an empty string, which is refused like an empty password.
            password = obtainPassword(parsed.password, PasswordUse::Protect, context).value_or("");
            if (password.empty()) {
                throw UsageError(std::string(packaging::kEncryptNeedsPassword));
            }
        }
        packaging::BatchOptions options;
        // Without -o the packages go to the build folder of the editor's preferences.
        options.buildFolder = buildFolder;
        options.tempFolder = context.programFolder() / "~tmp";
        options.password = password;
        // options.password is a second copy of the secret, so it gets its own guard.
        const engine::SecretGuard holdCopy(options.password);
        options.overwrite = parsed.overwrite;
        options.stopOnError = parsed.stopOnError;
        options.jobs =
            parsed.jobs ? parsed.jobs : std::max(1u, std::thread::hardware_concurrency());
        if (parsed.password.passwordFile) {
            options.otherInputs.push_back(*parsed.password.passwordFile);
        }
        // Standard input is named "/dev/stdin", so that a file redirected into it is protected
        // like a named list.
        if (parsed.filesFrom) {
            // Standard input may be a file redirected in: it is an input like any other.
            options.otherInputs.push_back(*parsed.filesFrom == "-" ? "/dev/stdin"
                                                                   : *parsed.filesFrom);
        }
        options.otherInputs.insert(options.otherInputs.end(), parsed.otherInputs.begin(),
                                   parsed.otherInputs.end());
        std::error_code ec;
        // The error code is kept only for the message. Success is judged by the folder existing
        // afterwards, so a plain file standing at that path is reported.
        fs::create_directories(options.buildFolder, ec);
        if (!fs::is_directory(options.buildFolder)) {
            context.err << "Cannot create the output folder " << options.buildFolder.string()
                        << (ec ? ": " + ec.message() : std::string()) << '\n';
            return kExitFailure;
        }

        std::vector<packaging::BatchFile> files;
        std::vector<std::size_t> listed;  // each row's place in the list
        // Files left out under --hidden exclude get no row in the build. listed maps each row back
        // to its place in parsed.files.
        for (std::size_t i = 0; i < parsed.files.size(); ++i) {
            if (parsed.hidden == packaging::HiddenRule::Exclude &&
                packaging::isHiddenName(fs::path(parsed.files[i]).filename().string())) {
                continue;
            }
            // Own metadata is moved into the row, which leaves ownLines empty for this file after
            // this point.
            files.push_back({parsed.files[i], parsed.compress || parsed.encrypt, parsed.encrypt,
                             std::move(ownLines[i])});
            listed.push_back(i);
        }
        StreamLog log(context.out);
        CommandLineAnswers answers(context.err);
        // Sized to the rows of the build, not to the files listed, because results are indexed by
        // row.
        ReportingProgress progress(context, files.size());
        context.watchInterrupts();
        const packaging::BatchSummary summary =
            packaging::runBatchBuild(files, parsed.metadataLines, options, log, answers, progress);
        // No report is written when the build never started.
        if (parsed.report && summary.started) {
            // The inverse of listed: the row of each listed file, or -1 for a file left out.
            std::vector<int> rowOf(parsed.files.size(), -1);
            for (std::size_t r = 0; r < listed.size(); ++r) {
                rowOf[listed[r]] = static_cast<int>(r);
            }
            try {
                packaging::writeBatchReport(
                    *parsed.report, parsed.files.size(),
                    [&](std::size_t i) {
                        packaging::ReportRow row;
                        row.source = parsed.files[i];
                        // The size is read from disk when the report is written, not taken from
                        // the build.
                        row.size = engine::fileSize(fs::path(parsed.files[i]));
                        if (rowOf[i] < 0) {
                            row.problems = "hidden or system file, left out";
                            return row;
                        }
                        const auto r = static_cast<std::size_t>(rowOf[i]);
                        // A row beyond finished's size never reported finishing and counts as not
                        // processed.
                        const bool finished = r < progress.finished.size() && progress.finished[r];
                        const engine::BatchPackageResult& result = progress.results[r];
                        if (result.built) {
                            row.package = engine::batchPackagePath(fs::path(parsed.files[i]),
                                                                   options.buildFolder);
                        }
                        row.sha256 = result.sha256;
                        row.problems = problemsOfRun(result, finished);
                        return row;
                    },
                    inputs());
            } catch (const std::exception& e) {
                context.err << "velpack-cli batch: cannot write the report: " << e.what() << '\n';
                return kExitFailure;
            }
        }
        // A refused build counts before a stop or failures, and any report has already been
        // written.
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

// Each call returns a new, independent command object.
std::unique_ptr<Command> makeBatchCommand() {
    return std::make_unique<BatchCommand>();
}

}  // namespace vel::cli
