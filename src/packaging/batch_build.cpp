/*
 * Holds the Batch Package Build list and drives a run that builds one package per listed file.
 * BatchListModel keeps the rows and the password, and gatherBatchMetadataLines and
 * makeMetadataLine turn the grid into escaped meta lines. Before anything is built, runBatchBuild
 * refuses the run for a missing password or a package landing on an input, and it asks the user
 * when there is no metadata. It then takes the files in list order, letting a worker pool build
 * later ones ahead and replaying their logs when their turn comes, and logs a summary after the
 * loop, also when an exception escapes it. Its lambdas share the cancel state, the futures in
 * ahead and the names in builtFrom, and mayStart must run for an index before that file starts.
 */
#include "packaging/batch_build.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "engine/batch_package.h"
#include "engine/errors.h"
#include "engine/number_format.h"
#include "engine/text_util.h"
#include "engine/threads.h"
#include "platform/file_identity.h"
#include "platform/path_case.h"

namespace fs = std::filesystem;

namespace vel::packaging {

using engine::formatGroupedUpToTwoDecimals;

namespace {

// The system's date and time formats.
std::string localDateTime() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#if defined(_WIN32)
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    char text[128];
    // The locale's own date is wanted here, even where it writes the year with two digits.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-y2k"
#endif
    // strftime returns 0 when the text would not fit in 128 bytes, which leaves the result empty.
    const std::size_t n = std::strftime(text, sizeof text, "%x %X", &local);
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
    return std::string(text, n);
}

std::string processingTime(double seconds) {
    return "Time to process: " + engine::formatGroupedTwoDecimals(seconds) + " Seconds";
}

// The counters stand as the loop left them, so after a cancel, a stop on failure or an exception
// they cover only the files reached.
void logSummary(engine::LogSink& log, const BatchSummary& summary) {
    log.add("");
    log.add("Batch processing completed: " + localDateTime());
    log.add("Number of files to process: " + std::to_string(summary.toProcess));
    log.add("Number of files processed: " + std::to_string(summary.processed));
    log.add("Number of files that failed: " + std::to_string(summary.failed));
    log.add("Number of packages built: " + std::to_string(summary.built));
    log.add("Total time to complete: " + formatTotalTime(summary.seconds));
}

}  // namespace

// Seconds of the steady clock since its own epoch: only differences between two calls mean
// anything.
double BatchProgress::nowSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::size_t BatchListModel::add(const std::vector<fs::path>& paths) {
    // Existing paths and new ones share one set of lower-cased names, so a path repeated within
    // `paths` is also added once: with "C:\A.txt" listed, adding "c:\a.TXT", "D:\b" and "D:\b"
    // returns 1.
    std::unordered_map<std::string, bool> known;
    for (const BatchFile& row : rows) {
        known.emplace(engine::toLower(row.path.string()), true);
    }
    std::size_t added = 0;
    for (const fs::path& path : paths) {
        if (known.emplace(engine::toLower(path.string()), true).second) {
            rows.push_back({path, true, false});
            ++added;
        }
    }
    return added;
}

void BatchListModel::remove(std::vector<std::size_t> selected) {
    // Sorting and dropping repeats lets the loop erase from the highest index down, so no erase
    // shifts an index still to come: {3, 1, 3, 9} on four rows becomes {1, 3, 9}, 9 is skipped,
    // then rows 3 and 1 go.
    std::sort(selected.begin(), selected.end());
    selected.erase(std::unique(selected.begin(), selected.end()), selected.end());
    for (auto it = selected.rbegin(); it != selected.rend(); ++it) {
        if (*it < rows.size()) {
            rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(*it));
        }
    }
}

void BatchListModel::compressAll() {
    for (BatchFile& row : rows) {
        row.compress = true;
    }
}

void BatchListModel::compressNone() {
    for (BatchFile& row : rows) {
        // Clears encrypt too, since an encrypted row is always packaged compressed.
        row.compress = false;
        row.encrypt = false;
    }
}

void BatchListModel::encryptAll() {
    for (BatchFile& row : rows) {
        row.encrypt = true;
        // Sets compress along with encrypt, so the boxes show what requestFor builds.
        row.compress = true;
    }
}

void BatchListModel::encryptNone() {
    for (BatchFile& row : rows) {
        row.encrypt = false;
    }
}

void BatchListModel::toggleEncrypt(std::size_t row) {
    BatchFile& file = rows.at(row);
    file.encrypt = !file.encrypt;
    if (file.encrypt) {
        file.compress = true;
    }
}

std::string BatchListModel::checkBatch() const {
    const bool anyEncrypted =
        std::any_of(rows.begin(), rows.end(), [](const BatchFile& f) { return f.encrypt; });
    return anyEncrypted && password.empty() ? std::string(kEncryptNeedsPassword) : std::string();
}

namespace {

// The length of the UTF-8 sequence of a character XML may carry at `at`, or 0: a broken
// sequence, an overlong form, a surrogate, U+FFFE or U+FFFF, or a code beyond U+10FFFF.
std::size_t xmlCharacterLength(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned char lead = byte(0);
    // Leads 0x80 to 0xC1 give 0: these are continuation bytes, plus 0xC0 and 0xC1, which only
    // start overlong forms of ASCII.
    const std::size_t length = lead < 0x80    ? 1
                               : lead >= 0xF0 ? 4
                               : lead >= 0xE0 ? 3
                               : lead >= 0xC2 ? 2
                                              : 0;
    if (length == 0 || at + length > text.size()) {
        return 0;
    }
    // Masks off the lead's length marker: 0x7F >> 2 keeps five bits, >> 3 four, >> 4 three.
    // Example: C3 A9 gives 0x03, then 0x03 << 6 | 0x29 = 0xE9.
    unsigned long code = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) {
            return 0;
        }
        code = code << 6 | (byte(i) & 0x3F);
    }
    // The least code each length may carry, so E0 80 80 (code 0) is refused as overlong; ED A0 80
    // gives 0xD800, a surrogate, and is refused too.
    static constexpr unsigned long kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    const bool allowed = code >= kLeast[length] && code <= 0x10FFFF &&
                         !(code >= 0xD800 && code <= 0xDFFF) && code != 0xFFFE && code != 0xFFFF;
    return allowed ? length : 0;
}

// An attribute value as XML carries it: line breaks and tabs as references (a reader would
// turn them into blanks otherwise); other control characters, and bytes that are no character
// XML may hold, cannot be carried at all.
std::string metadataAttribute(std::string_view what, std::string_view text) {
    // The error quotes the caller's text, with its controls escaped, not this escaped form.
    const std::string escaped = engine::escapeXmlAttribute(text);
    std::string out;
    // Throws and never returns, so no code after a call runs with a bad byte and `at` is never
    // left unadvanced.
    const auto refuse = [&](const std::string& why) {
        throw engine::VelError("The metadata " + std::string(what) + " \"" +
                               engine::escapeControls(text) + "\" holds " + why +
                               ", which a package cannot carry.");
    };
    for (std::size_t at = 0; at < escaped.size();) {
        const char c = escaped[at];
        switch (c) {
            case '\n':
                out += "&#10;";
                break;
            case '\r':
                out += "&#13;";
                break;
            case '\t':
                out += "&#9;";
                break;
            // Every other byte below 0x20 is refused; 0x01, for one, is named "U+0001".
            default: {
                if (static_cast<unsigned char>(c) < 0x20) {
                    char code[8];
                    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned char>(c));
                    refuse("the control character " + std::string(code));
                }
                // A multi-byte character is copied whole and `at` moves past it; the continue
                // skips the single-step ++at below.
                const std::size_t length = xmlCharacterLength(escaped, at);
                if (length == 0) {
                    refuse("bytes that are not a character of UTF-8 text");
                }
                out.append(escaped, at, length);
                at += length;
                continue;
            }
        }
        ++at;
    }
    return out;
}

}  // namespace

std::string makeMetadataLine(std::string_view name, std::string_view value) {
    return "<meta name=\"" + metadataAttribute("name", name) + "\" content=\"" +
           metadataAttribute("value", value) + "\"/>";
}

std::vector<std::string> gatherBatchMetadataLines(
    const std::vector<std::pair<std::string, std::string>>& gridRows, std::string_view subject,
    std::string_view subjectMetaName) {
    std::vector<std::string> lines;
    for (const auto& [cellName, cellValue] : gridRows) {
        // A value that trims to nothing adds no line.
        const std::string value = engine::trim(cellValue);
        if (value.empty()) {
            continue;
        }
        std::string name;
        // Drops only ' ' characters left after trimming; with the lowering below, (" Key Words ",
        // " rivers ") gives <meta name="keywords" content="rivers"/>.
        for (char c : engine::trimView(cellName)) {
            if (c != ' ') {
                name += c;
            }
        }
        lines.push_back(makeMetadataLine(engine::toLower(name), value));
    }
    const std::string trimmedSubject = engine::trim(subject);
    // The subject line always comes last, after every grid line.
    if (!trimmedSubject.empty()) {
        lines.push_back(makeMetadataLine(subjectMetaName, trimmedSubject));
    }
    return lines;
}

std::string formatTotalTime(double seconds) {
    // Strictly above 60: 60 seconds stays "60 Seconds", while 90 gives 1.5 with " Minutes".
    if (seconds > 60) {
        return formatGroupedUpToTwoDecimals(seconds / 60) + " Minutes";
    }
    return formatGroupedUpToTwoDecimals(seconds) + " Seconds";
}

std::optional<std::string> findInputOverwrite(const std::vector<BatchFile>& files,
                                              const BatchOptions& options) {
    // Every source and other input goes into the set first, so a package landing on any of them,
    // earlier or later in the list, is found.
    platform::FileIdentitySet inputs;
    for (const BatchFile& file : files) {
        inputs.add(file.path);
    }
    for (const fs::path& other : options.otherInputs) {
        inputs.add(other);
    }
    // Only the first source in list order whose package hits an input is reported.
    for (const BatchFile& file : files) {
        const fs::path package = engine::batchPackagePath(file.path, options.buildFolder);
        if (!inputs.contains(package)) {
            continue;
        }
        // Which input it is, looked for once, when the run is refused anyway.
        fs::path input = package;
        // Sources are searched before other inputs; when none matches, the message names the
        // package path itself.
        const auto found = std::find_if(files.begin(), files.end(), [&](const BatchFile& f) {
            return platform::sameFile(f.path, package);
        });
        if (found != files.end()) {
            input = found->path;
        } else {
            for (const fs::path& other : options.otherInputs) {
                if (platform::sameFile(other, package)) {
                    input = other;
                }
            }
        }
        return "Batch process stopped - the package " + package.string() +
               " would be written over the input file " + input.string() + ".";
    }
    return std::nullopt;
}

BatchSummary runBatchBuild(const std::vector<BatchFile>& files,
                           const std::vector<std::string>& metadataLines,
                           const BatchOptions& options, engine::LogSink& log,
                           platform::UserMessages& messages, BatchProgress& progress) {
    using platform::MessageAnswer;
    BatchSummary summary;
    // This return and the three below leave started false and log no summary.
    if (files.empty()) {
        log.add("*** Batch process stopped - No files selected.");
        return summary;
    }
    // The driver holds this rule itself: a protected row without a password would otherwise be
    // packaged unprotected, whichever front end started the run.
    if (options.password.empty() &&
        std::any_of(files.begin(), files.end(), [](const BatchFile& f) { return f.encrypt; })) {
        messages.show(platform::MessageKind::Error, kEncryptNeedsPassword,
                      platform::MessageButtons::Ok);
        log.add("*** Batch process stopped - " + std::string(kEncryptNeedsPassword));
        return summary;
    }
    // Checked before the run is logged as started, so a refused run's log holds only the refusal.
    if (const auto refusal = findInputOverwrite(files, options)) {
        log.add("*** " + *refusal);
        messages.show(platform::MessageKind::Error, *refusal, platform::MessageButtons::Ok);
        summary.refused = true;
        return summary;
    }
    log.add("Batch Processing Started: " + localDateTime());
    const bool ownMetadata = std::any_of(files.begin(), files.end(), [](const BatchFile& f) {
        return f.metadataLines && !f.metadataLines->empty();
    });
    // Asked only when neither the run nor any file brings a line; a file whose own list is empty
    // does not count, and any answer but Yes ends the run.
    if (metadataLines.empty() && !ownMetadata &&
        messages.show(platform::MessageKind::Confirmation, kNoMetadataQuestion,
                      platform::MessageButtons::YesNoCancel) != MessageAnswer::Yes) {
        log.add("Batch Process Cancelled.");
        return summary;
    }
    summary.started = true;
    summary.toProcess = files.size();
    log.add("Processing " + std::to_string(files.size()) + " files.");
    log.add("Building packages with following metadata:");
    for (const std::string& line : metadataLines) {
        log.add(line);
    }

    // Package file name (as the file system compares names) → the source built into it in this
    // run, so that a later source of the same name cannot replace it unnoticed.
    std::unordered_map<std::string, fs::path> builtFrom;
    // How many listed files share each folded package name; a name counted more than once is never
    // built ahead.
    std::unordered_map<std::string, std::size_t> nameCount;
    std::vector<std::string> packageNames;
    packageNames.reserve(files.size());
    for (const BatchFile& file : files) {
        packageNames.push_back(platform::foldPathCase(
            engine::batchPackagePath(file.path, options.buildFolder).filename().string()));
        ++nameCount[packageNames.back()];
    }
    const auto requestFor = [&](const BatchFile& file) {
        engine::BatchPackageRequest request;
        request.source = file.path;
        request.outputFolder = options.buildFolder;
        // A file's own list replaces the run's even when that list is empty.
        request.metadataLines = file.metadataLines ? *file.metadataLines : metadataLines;
        request.password = file.encrypt ? options.password : std::string();
        request.compress = file.compress || file.encrypt;
        request.overwrite = options.overwrite;
        request.tempFolder = options.tempFolder;
        return request;
    };
    // Files built ahead on workers: their own log and time, replayed when their turn comes.
    struct Ahead {
        engine::BatchPackageResult result;
        engine::StringListLog log;
        double seconds = 0;
    };
    // stopOnError keeps one job, so nothing after a failure is begun; a jobs value of 0 counts as
    // 1.
    const std::size_t jobs = options.stopOnError ? 1 : std::max<std::size_t>(options.jobs, 1);
    std::map<std::size_t, std::future<Ahead>> ahead;
    // The threads that build files ahead, kept for the whole run: starting a thread for each
    // file costs more than the package of a small one. Goes before the files and the requests
    // its tasks read.
    std::optional<engine::WorkerPool> pool;
    if (jobs >= 2) {
        pool.emplace(jobs);
    }
    std::size_t nextAhead = 0;
    // The cancel flag is asked once per file, in list order, before the file starts, whether
    // it starts on a worker or in its turn: files begun before a cancel are finished and
    // reported, none after it is begun.
    std::size_t polled = 0;
    std::optional<std::size_t> cancelAt;
    const auto mayStart = [&](std::size_t j) {
        // Polls each index from `polled` up to j exactly once and stops polling after a cancel.
        // Example with jobs 3 and distinct names: file 0's turn polls 0, and launchAhead polls 1
        // and 2; a cancel seen at 2 leaves file 1 building on a worker, and no file from 2 on
        // starts.
        while (polled <= j && !cancelAt) {
            if (progress.cancelRequested()) {
                cancelAt = polled;
            }
            ++polled;
        }
        return !cancelAt || j < *cancelAt;
    };
    const auto launchAhead = [&](std::size_t current) {
        if (jobs < 2) {
            return;
        }
        nextAhead = std::max(nextAhead, current + 1);
        // A file built in its turn occupies the calling thread as one of the workers.
        const std::size_t limit = ahead.contains(current) ? jobs : jobs - 1;
        while (ahead.size() < limit && nextAhead < files.size() && mayStart(nextAhead)) {
            // A skipped file was already polled here, so its own turn builds it on the calling
            // thread without a second poll.
            const std::size_t j = nextAhead++;
            if (nameCount[packageNames[j]] != 1) {
                continue;  // built in its turn, after the file it might collide with
            }
            ahead.emplace(j, pool->submit([&, j] {
                Ahead done;
                const auto begun = std::chrono::steady_clock::now();
                done.result = engine::BuildBatchPackage(requestFor(files[j]), done.log);
                done.seconds =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
                return done;
            }));
        }
    };
    // Logs one file's turn; false when the run stops after it.
    const auto finishFile = [&](std::size_t i, double start) {
        const BatchFile& file = files[i];
        ++summary.processed;
        log.add("");
        log.add("File: " + std::to_string(i + 1) + " of " + std::to_string(files.size()));
        progress.fileStarting(i + 1, files.size(), file.path);

        const fs::path package = engine::batchPackagePath(file.path, options.buildFolder);
        // The first file of a folded package name claims it; a later one finds `earlier` and takes
        // the error branch, even when overwrite is on.
        const auto [earlier, firstOfItsName] = builtFrom.try_emplace(packageNames[i], file.path);
        engine::BatchPackageResult result;
        double elapsed = 0;
        if (auto found = ahead.find(i); found != ahead.end()) {
            // get() waits for the worker and rethrows an exception from its build, which then
            // reaches the catch below.
            Ahead done = found->second.get();
            ahead.erase(found);
            for (const std::string& line : done.log.lines()) {
                log.add(line);
            }
            result = done.result;
            elapsed = done.seconds;
            if (!result.built) {
                builtFrom.erase(earlier);
            }
        } else if (firstOfItsName) {
            result = engine::BuildBatchPackage(requestFor(file), log);
            if (!result.built) {
                builtFrom.erase(earlier);  // nothing of this run stands at that name
            }
            // Measured from the turn's start, so polling and launching work ahead count toward
            // this file.
            elapsed = progress.nowSeconds() - start;
        } else {
            log.add("Packaging :" + file.path.string());
            log.add("");
            log.add("**** Error Building Package ****");
            log.add("Package File: " + package.string() + " was built in this run from " +
                    earlier->second.string() + "; " + file.path.string() +
                    " has the same file name and would replace it.");
            log.add("");
            elapsed = progress.nowSeconds() - start;
        }
        // Per-file times are added up, so with workers the total can exceed the run's wall-clock
        // time.
        summary.seconds += elapsed;
        log.add(processingTime(elapsed));
        progress.fileFinished(i, result);
        // An ok result that built nothing counts as neither built nor failed.
        if (result.ok) {
            summary.built += result.built ? 1 : 0;
            return true;
        }
        ++summary.failed;
        // With stopOnError, jobs is 1, so nothing beyond this file has been started.
        if (options.stopOnError) {
            log.add("*** Package build failed - Process Stopped");
            return false;
        }
        return true;
    };
    try {
        for (std::size_t i = 0; i < files.size(); ++i) {
            const double start = progress.nowSeconds();
            if (!mayStart(i)) {
                // The time spent polling for this file still counts toward the total.
                summary.seconds += progress.nowSeconds() - start;
                summary.cancelled = true;
                log.add("*** Batch process stopped - user requested cancel");
                break;
            }
            launchAhead(i);
            if (!finishFile(i, start)) {
                break;
            }
        }
    } catch (...) {
        logSummary(log, summary);
        throw;
    }
    logSummary(log, summary);
    return summary;
}

}  // namespace vel::packaging
