#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/batch_package.h"
#include "engine/log_sink.h"
#include "platform/user_messages.h"

namespace vel::packaging {

// One row of a batch: the file, whether to compress it, whether to protect it with the batch
// password (a protected file is always compressed), and its own metadata lines, when it has
// them in place of the run's.
struct BatchFile {
    std::filesystem::path path;
    bool compress = true;
    bool encrypt = false;
    std::optional<std::vector<std::string>> metadataLines{};
};

struct BatchOptions {
    std::filesystem::path buildFolder;
    std::filesystem::path tempFolder;
    std::string password;
    bool overwrite = true;
    bool stopOnError = false;
    // Files the run reads besides its sources (a password file): no package may replace them
    // either.
    std::vector<std::filesystem::path> otherInputs;
    // Files encoded at once. The log, the counters and the packages are those of one worker:
    // results are logged in list order, a file whose package name another file of the list
    // shares is built alone in its turn, and stop-on-failure runs one file at a time so that
    // nothing after the failure is written.
    std::size_t jobs = 1;
};

// What the run reports back besides its log.
struct BatchSummary {
    bool started = false;  // false: nothing was built (no files, or the user said no)
    bool refused = false;  // a package would have replaced one of the run's own files
    bool cancelled = false;
    std::size_t toProcess = 0;
    std::size_t processed = 0;
    std::size_t failed = 0;
    std::size_t built = 0;
    double seconds = 0;
};

// The run's ties to its caller: the cancel flag polled between files, and a note as each file
// starts (for progress). The clock is replaceable for tests.
class BatchProgress {
  public:
    virtual ~BatchProgress() = default;
    virtual bool cancelRequested() { return false; }
    virtual void fileStarting(std::size_t /*number*/, std::size_t /*total*/,
                              const std::filesystem::path& /*file*/) {}
    // A file's outcome, in list order (`index` from 0), as its turn is logged.
    virtual void fileFinished(std::size_t /*index*/, const engine::BatchPackageResult& /*result*/) {
    }
    virtual double nowSeconds();
};

inline constexpr std::string_view kNoMetadataQuestion =
    "You have not entered any metadata for the build.  There will be no metadata added to the "
    "new packages.\nContinue with the batch process?";
inline constexpr std::string_view kEncryptNeedsPassword =
    "You have chosen to Encrypt files. You must enter a password";

// What the Batch Package Build window holds and checks, without a window: rows of files with
// their compress box and "Encrypt" column, and the batch password.
class BatchListModel {
  public:
    std::vector<BatchFile> rows;
    std::string password;

    // Adds the paths not in the list yet, comparing them without regard to letter case; new
    // rows are compressed and not encrypted. Returns how many were added.
    std::size_t add(const std::vector<std::filesystem::path>& paths);
    // Removes the rows at these indices (in any order; repeats and strays are ignored).
    void remove(std::vector<std::size_t> selected);
    void compressAll();
    void compressNone();  // also clears every "Encrypt"
    void encryptAll();    // also ticks every row
    void encryptNone();   // compression unchanged
    // Pop-up "Encrypt": turning it on also ticks the row.
    void toggleEncrypt(std::size_t row);
    std::string firstColumnCaption() const {
        return password.empty() ? "File Names" : "File Names (password protection enabled)";
    }
    // "Batch": empty when the run may start, else the error box's text.
    std::string checkBatch() const;
};

// One metadata line: <meta name="NAME" content="VALUE"/>, with "&", "<" and '"' escaped and
// line breaks and tabs written as character references, so that the package is well-formed
// and keeps them. Throws engine::VelError, naming the character, for any other control
// character, which XML cannot carry.
std::string makeMetadataLine(std::string_view name, std::string_view value);

// The metadata lines of a batch from the metadata grid's rows (name, value) and the custom
// subject field: names lose their blanks and go to lower case, rows without a value are left
// out, and a non-empty subject adds a line under `subjectMetaName` as it stands.
std::vector<std::string> gatherBatchMetadataLines(
    const std::vector<std::pair<std::string, std::string>>& gridRows, std::string_view subject,
    std::string_view subjectMetaName);

// The error shown, before anything is built, when the package of a source would be written
// over one of the run's files (a source or one of `otherInputs`, compared as files, not names);
// nullopt when no package would.
std::optional<std::string> findInputOverwrite(const std::vector<BatchFile>& files,
                                              const BatchOptions& options);

// Builds one package per file and reports every step to `log`. With no metadata lines the user
// is asked first. Returns the counters of the summary it logged.
BatchSummary runBatchBuild(const std::vector<BatchFile>& files,
                           const std::vector<std::string>& metadataLines,
                           const BatchOptions& options, engine::LogSink& log,
                           platform::UserMessages& messages, BatchProgress& progress);

// "#,##0.##" + " Minutes" above 60 seconds, else + " Seconds".
std::string formatTotalTime(double seconds);

}  // namespace vel::packaging
