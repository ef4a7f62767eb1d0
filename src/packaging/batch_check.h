#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "packaging/batch_build.h"

namespace vel::packaging {

// What becomes of hidden and system files (dot files, .DS_Store, Thumbs.db, desktop.ini).
enum class HiddenRule { Include, Exclude, Report };
// "include", "exclude" or "report"; nullopt for anything else.
std::optional<HiddenRule> parseHiddenRule(std::string_view text);

// What a batch would meet in one file, as bits.
enum BatchProblem : std::uint32_t {
    kMissing = 1u << 0,           // fails
    kNotRegular = 1u << 1,        // fails
    kUnreadable = 1u << 2,        // fails
    kPackageNameTaken = 1u << 3,  // fails: an earlier file of the batch has its package name
    kHidden = 1u << 4,            // reported by the "report" rule
    kLeftOut = 1u << 5,           // hidden, left out by the "exclude" rule
    kWindowsName = 1u << 6,       // a name Windows or a zip cannot hold
    kLongName = 1u << 7,          // a file name over 255 bytes
    kLongPath = 1u << 8,          // a path over 260 characters
    kNameFormClash = 1u << 9,     // differs only in letter case or Unicode form
    kZeroBytes = 1u << 10,
    kDuplicate = 1u << 11,      // same SHA-256 as an earlier file
    kPackageExists = 1u << 12,  // to be replaced
    kPackageKept = 1u << 13,    // exists and stays: the file is not built
};
inline constexpr std::uint32_t kFailingProblems =
    kMissing | kNotRegular | kUnreadable | kPackageNameTaken | kLongName;

// One file's findings. Small, since a batch may hold millions of files.
struct FileCheck {
    std::uint64_t size = 0;
    std::uint32_t problems = 0;
    // The earlier file whose package name kPackageNameTaken or kNameFormClash meets.
    std::uint32_t sameName = 0;
    // The earlier file of the same contents (kDuplicate).
    std::uint32_t sameContents = 0;
    bool hashed = false;
    std::array<unsigned char, 32> sha256{};
};

struct BatchCheckOptions {
    std::filesystem::path buildFolder;
    bool overwrite = true;
    bool hash = true;  // SHA-256 of every file: duplicates and the report's digests
    HiddenRule hidden = HiddenRule::Report;
    std::size_t jobs = 1;
    // Metadata bytes each package carries, for the estimate of the space needed.
    std::uint64_t metadataBytesPerPackage = 0;
};

struct BatchCheck {
    std::vector<FileCheck> files;  // as the files were listed
    std::size_t toPackage = 0;
    std::size_t failing = 0;
    std::uint64_t bytesToPackage = 0;
    std::uint64_t spaceNeeded = 0;
    std::optional<std::uint64_t> freeSpace;  // of the output folder, when known
    double estimatedSeconds = 0;
    bool cancelled = false;
    bool enoughSpace() const { return !freeSpace || spaceNeeded <= *freeSpace; }
    // Nothing would fail.
    bool clean() const { return failing == 0 && enoughSpace() && !cancelled; }
};

// Whether a file name is hidden or a system file's.
bool isHiddenName(std::string_view name);
// What Windows or a zip could not hold of a file name: "" when nothing.
std::string windowsNameProblem(std::string_view name);

// Runs every check of a batch without writing anything: the sources are only read (to hash
// them, when asked, and to time a short sample of encoding).
// The files are absolute paths, as text: a batch may hold millions of them.
BatchCheck checkBatch(const std::vector<std::string>& files, const BatchCheckOptions& options,
                      BatchProgress& progress);

// The problems of one file in words, "; " between them.
std::string describeProblems(const FileCheck& check, const std::string& file,
                             const std::vector<std::string>& files);
std::string sha256Hex(const FileCheck& check);

// A check in words, for a window: the counts of each problem, the files that would fail (the
// first `listed` of them by name), the space and the estimated time.
std::string summarizeBatchCheck(const BatchCheck& check, const std::vector<std::string>& files,
                                std::size_t listed = 20);

// One row of a run's report.
struct ReportRow {
    std::filesystem::path source;
    std::filesystem::path package;  // empty: none
    std::optional<std::uint64_t> size;
    std::string sha256;
    std::string problems;
};
// The report of a run, one row per file (`row` gives row n, from 0): source, package, size,
// SHA-256, problems, in UTF-8 with a byte order mark so that spreadsheet programs read it as
// such. Written through a scratch file put in place when whole; never over one of `inputs`.
// Throws engine::IoError.
void writeBatchReport(const std::filesystem::path& target, std::size_t rows,
                      const std::function<ReportRow(std::size_t)>& row,
                      const std::vector<std::filesystem::path>& inputs);

}  // namespace vel::packaging
