/*
 * Checks a batch of source files before packaging without writing anything, then turns the
 * findings into text and writes a run's report. checkBatch first sizes and, when asked, hashes
 * every file. This work is spread over a worker pool in tasks of kFilesPerTask files, each writing
 * only its own FileCheck slots. Then, in list order on one thread, it flags hidden files, name
 * problems, package-name clashes, duplicate contents and packages already in the build folder, so
 * an earlier file always wins over a later one. Last it totals what would be packaged, the space
 * needed against the free space, and a time estimate taken from a timed sample. describeProblems
 * and summarizeBatchCheck turn the bits into text, and writeBatchReport writes one CSV row per
 * file.
 */
#include "packaging/batch_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "engine/base64_block.h"
#include "engine/batch_package.h"
#include "engine/errors.h"
#include "engine/file_io.h"
#include "engine/number_format.h"
#include "engine/sha256.h"
#include "engine/text_util.h"
#include "engine/threads.h"
#include "metadata/csv_table.h"
#include "platform/disk_space.h"
#include "platform/file_identity.h"
#include "platform/name_forms.h"
#include "platform/path_case.h"

namespace fs = std::filesystem;

namespace vel::packaging {

namespace {

// Read buffer size for each task. inspectRange allocates it once and reuses it for every file the
// task hashes; with hashing off it stays empty, since inspect then never reads.
constexpr std::size_t kReadBlock = 256 * 1024;
// Files looked at by one task of the pool: enough to outweigh handing the task over.
constexpr std::size_t kFilesPerTask = 256;
// A package's own text around its identifier and block, and what making one costs beyond
// encoding (creating, renaming) in seconds: the parts of an estimate no sample of encoding shows.
constexpr std::uint64_t kPackageFrame = 400;
// With 1,000 packages this term adds 0.3 seconds before the total is divided among the workers.
constexpr double kSecondsPerPackage = 0.0003;

// Turns the lowercase hex of Sha256::hex back into 32 bytes, two digits per byte: "a3" gives 10 <<
// 4 | 3, that is 0xa3. A shorter string leaves the remaining bytes zero.
std::array<unsigned char, 32> digestBytes(const std::string& hex) {
    std::array<unsigned char, 32> out{};
    const auto nibble = [](char c) {
        return static_cast<unsigned char>(c <= '9' ? c - '0' : c - 'a' + 10);
    };
    for (std::size_t i = 0; i < out.size() && 2 * i + 1 < hex.size(); ++i) {
        out[i] = static_cast<unsigned char>(nibble(hex[2 * i]) << 4 | nibble(hex[2 * i + 1]));
    }
    return out;
}

// Opens, sizes and (when asked) hashes one file, read-only and without waiting on a pipe.
// Without hashing, the file is not opened: its kind, size and whether it may be read are asked.
void inspect(const std::string& path, FileCheck& check, bool hash, std::vector<char>& buffer) {
    // Without hashing, only metadata is asked for. stat follows links, so a link to a regular file
    // is sized as that file, and access tests read permission for the process's real identity.
    if (!hash) {
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0) {
            // ENOENT or ENOTDIR mean the path leads nowhere; any other failure, such as denied
            // search permission on a folder, is reported as unreadable.
            check.problems |= errno == ENOENT || errno == ENOTDIR ? kMissing : kUnreadable;
        } else if (!S_ISREG(info.st_mode)) {
            check.problems |= kNotRegular;
        } else {
            check.size = static_cast<std::uint64_t>(info.st_size);
            if (::access(path.c_str(), R_OK) != 0) {
                check.problems |= kUnreadable;
            }
        }
        return;
    }
    // O_NONBLOCK keeps the open of a FIFO from blocking until a writer appears. The type is then
    // checked on the open descriptor, so the file that gets sized and read is the one that was
    // opened.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        check.problems |= errno == ENOENT || errno == ENOTDIR ? kMissing : kUnreadable;
        return;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        check.problems |= kNotRegular;
        return;
    }
    check.size = static_cast<std::uint64_t>(info.st_size);
    if (hash) {
        engine::Sha256 sha;
        for (;;) {
            // Reads until end of file. EINTR retries the same read; any other error marks the file
            // unreadable and leaves hashed false, so no digest is used for it.
            const ssize_t n = ::read(fd, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                check.problems |= kUnreadable;
                break;
            }
            // The size comes from fstat, but the digest covers the bytes actually read up to end
            // of file.
            if (n == 0) {
                check.hashed = true;
                check.sha256 = digestBytes(sha.hex());
                break;
            }
            sha.update(buffer.data(), static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
}

// Counts UTF-8 characters by skipping continuation bytes (10xxxxxx). For example, "é" is 0xC3
// 0xA9, and 0xA9 & 0xC0 is 0x80, so it counts once.
std::size_t characterCount(std::string_view utf8) {
    return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// A hash key for the name maps. Different names may share a key, so callers compare the names
// themselves before reporting a clash.
std::uint64_t keyHash(std::string_view key) {
    return std::hash<std::string_view>()(key);
}

// Seconds to read, hash and encode a byte, from a short sample of the files to package.
double measureSecondsPerByte(const std::vector<std::string>& files,
                             const std::vector<FileCheck>& checks) {
    // The sample stops after 32 files or once 8 MiB have been read. It skips files that fail or
    // are left out, empty files, files over 8 MiB on their own, and files whose read throws.
    constexpr std::uint64_t kSampleBytes = 8 << 20;
    constexpr std::size_t kSampleFiles = 32;
    std::uint64_t bytes = 0;
    std::size_t taken = 0;
    std::string data;
    std::string encoded;
    // The clock covers the whole loop, so the rate includes opening and reading as well as hashing
    // and encoding.
    const auto begun = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < files.size() && taken < kSampleFiles && bytes < kSampleBytes; ++i) {
        if ((checks[i].problems & (kFailingProblems | kLeftOut)) || checks[i].size == 0 ||
            checks[i].size > kSampleBytes) {
            continue;
        }
        try {
            engine::InputFile in{fs::path(files[i])};
            data.resize(static_cast<std::size_t>(checks[i].size));
            data.resize(in.readFull(data.data(), data.size()));
        } catch (const engine::IoError&) {
            continue;
        }
        engine::Sha256 sha;
        sha.update(data.data(), data.size());
        (void)sha.hex();
        encoded = engine::encodeBlock(data);
        bytes += data.size();
        ++taken;
    }
    // With no file sampled the rate is 0, and the estimate then covers only the per-package cost.
    if (bytes == 0) {
        return 0;
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count() /
           static_cast<double>(bytes);
}

}  // namespace

// The match is exact and case-sensitive, so "Include" gives nullopt.
std::optional<HiddenRule> parseHiddenRule(std::string_view text) {
    if (text == "include") {
        return HiddenRule::Include;
    }
    if (text == "exclude") {
        return HiddenRule::Exclude;
    }
    if (text == "report") {
        return HiddenRule::Report;
    }
    return std::nullopt;
}

// A leading dot counts as hidden. The other names are compared lowercased, so "Thumbs.DB" is
// hidden too. Only the file name is judged, not its folders.
bool isHiddenName(std::string_view name) {
    if (name.starts_with('.')) {
        return true;
    }
    const std::string lower = engine::toLower(name);
    return lower == "thumbs.db" || lower == "desktop.ini" || lower == "ehthumbs.db";
}

// Returns only the first problem found, checking in this order: refused characters, a trailing dot
// or blank, then a reserved device name. The text is worded to be added after a file name by
// describeProblems.
std::string windowsNameProblem(std::string_view name) {
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || std::strchr("<>:\"|?*\\", c) != nullptr) {
            return "its name holds " +
                   (byte < 0x20 ? std::string("a control character")
                                : "\"" + std::string(1, c) + "\"") +
                   ", which Windows cannot hold";
        }
    }
    // A trailing dot or blank is reported on its own, so both "notes." and "notes " are caught.
    if (!name.empty() && (name.back() == '.' || name.back() == ' ')) {
        return std::string("its name ends with ") + (name.back() == '.' ? "a dot" : "a blank") +
               ", which Windows drops";
    }
    // The reserved test uses the part before the first dot, lowercased and with trailing blanks
    // removed. "CON.txt" gives "con" and "com1 .log" gives "com1", and both are reserved; "com0"
    // and "console" are not.
    std::string stem = engine::toLower(name.substr(0, name.find('.')));
    while (!stem.empty() && stem.back() == ' ') {
        stem.pop_back();
    }
    static constexpr std::string_view kReserved[] = {"con", "prn", "aux", "nul"};
    bool reserved =
        std::find(std::begin(kReserved), std::end(kReserved), stem) != std::end(kReserved);
    if (stem.size() == 4 && (stem.starts_with("com") || stem.starts_with("lpt")) &&
        stem[3] >= '1' && stem[3] <= '9') {
        reserved = true;
    }
    if (reserved) {
        return "its name is reserved on Windows";
    }
    return {};
}

namespace {

// The file name part of a path as text.
std::string_view fileNameOf(std::string_view path) {
    // Only '/' is taken as a separator. A path with none is returned whole, and one ending in '/'
    // gives an empty name.
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

BatchCheck checkBatch(const std::vector<std::string>& files, const BatchCheckOptions& options,
                      BatchProgress& progress) {
    BatchCheck result;
    // result.files is sized before any task starts, so each task writes its slots by index and the
    // tasks share no FileCheck.
    result.files.resize(files.size());
    std::vector<FileCheck>& checks = result.files;

    // Opening and hashing: on the pool's workers, in tasks of many files.
    const auto inspectRange = [&](std::size_t from, std::size_t to) {
        // Each task owns its buffer, and each index is written by exactly one task.
        std::vector<char> buffer(options.hash ? kReadBlock : 0);
        for (std::size_t i = from; i < to; ++i) {
            inspect(files[i], checks[i], options.hash, buffer);
        }
    };
    {
        std::optional<engine::WorkerPool> pool;
        // A single job, or a batch of at most one task's worth of files, runs on the calling
        // thread without a pool.
        if (options.jobs >= 2 && files.size() > kFilesPerTask) {
            pool.emplace(options.jobs);
        }
        std::vector<std::future<void>> tasks;
        for (std::size_t from = 0; from < files.size(); from += kFilesPerTask) {
            // Cancellation is checked only between tasks as they are handed out. Tasks already
            // submitted still finish, and the result returns with the later checks left empty.
            if (progress.cancelRequested()) {
                result.cancelled = true;
                break;
            }
            const std::size_t to = std::min(files.size(), from + kFilesPerTask);
            if (pool) {
                tasks.push_back(
                    pool->submit([&inspectRange, from, to] { inspectRange(from, to); }));
                // Keep no more tasks in hand than the workers can start soon.
                if (tasks.size() >= 4 * options.jobs) {
                    // With 4 jobs, the 16th pending task makes the loop wait for the oldest one
                    // before handing out more, which limits the futures held for millions of
                    // files.
                    tasks.front().get();
                    tasks.erase(tasks.begin());
                }
            } else {
                inspectRange(from, to);
            }
        }
        // Every future is waited on before the pool goes out of scope and before the checks below
        // read any finding.
        for (std::future<void>& task : tasks) {
            task.get();
        }
    }
    if (result.cancelled) {
        return result;
    }

    // Names, packages and contents, in list order: the earlier file keeps its name.
    std::unordered_map<std::uint64_t, std::uint32_t> exactNames;
    // Each map holds a hash key and the index of the first file with it. exactNames keys the
    // platform's case folding of the package name, foldedNames keys nameFoldKey, and digests keys
    // content.
    std::unordered_map<std::uint64_t, std::uint32_t> foldedNames;
    std::unordered_map<std::uint64_t, std::uint32_t> digests;
    exactNames.reserve(files.size());
    foldedNames.reserve(files.size());
    // As batchPackagePath names it.
    const auto packageName = [&](std::size_t i) {
        // The package name is the source's full file name plus ".xmlp": "song.wav" gives
        // "song.wav.xmlp".
        return std::string(fileNameOf(files[i])) + ".xmlp";
    };
    // The packages already there, from one listing of the output folder (none while it does
    // not exist) rather than a look-up per file.
    std::unordered_set<std::string> existing;
    {
        std::error_code ec;
        // The error_code forms do not throw, so a missing or unreadable folder just ends the loop
        // with the set empty. Names are stored case-folded so they can be compared with the exact
        // key below.
        for (fs::directory_iterator it(options.buildFolder, ec), end; !ec && it != end;
             it.increment(ec)) {
            existing.insert(platform::foldPathCase(it->path().filename().string()));
        }
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        FileCheck& check = checks[i];
        const std::string_view name = fileNameOf(files[i]);
        // Include adds no bit. Report marks the file but keeps checking it. Exclude marks it left
        // out, so the rest of the loop skips it.
        if (isHiddenName(name)) {
            check.problems |= options.hidden == HiddenRule::Exclude  ? kLeftOut
                              : options.hidden == HiddenRule::Report ? kHidden
                                                                     : 0u;
        }
        // Files that already fail or are left out take part in no clash or duplicate test, so they
        // never take a name away from a later file.
        if (check.problems & (kFailingProblems | kLeftOut)) {
            continue;
        }
        const std::string package = packageName(i);
        // The 255 limit is counted in bytes of the package name, extension included.
        if (package.size() > 255) {
            check.problems |= kLongName;  // no file system here could hold the package
            continue;
        }
        if (!windowsNameProblem(name).empty()) {
            check.problems |= kWindowsName;
        }
        // The whole source path is counted in characters, not bytes, against 260.
        if (characterCount(files[i]) > 260) {
            check.problems |= kLongPath;
        }
        if (check.size == 0) {
            check.problems |= kZeroBytes;
        }
        // Each map keeps the first file of a key's hash; the names behind a hash are compared
        // before anything is reported.
        const auto index = static_cast<std::uint32_t>(i);
        const std::string exact = platform::foldPathCase(package);
        // An exact clash fails the file and skips the folded, duplicate and existing-package tests
        // for it.
        if (const auto [first, fresh] = exactNames.try_emplace(keyHash(exact), index); !fresh) {
            // A key already present is a real clash only when the first file's folded package name
            // equals this one. After a mere hash collision this file gets no map entry, so a third
            // file with the same key is compared only with the first.
            if (platform::foldPathCase(packageName(first->second)) == exact) {
                check.problems |= kPackageNameTaken;
                check.sameName = first->second;
                continue;
            }
        }
        // A clash found here sets a warning bit, not a failing one, and the loop goes on to the
        // content and existing-package tests.
        const std::string folded = platform::nameFoldKey(package);
        if (const auto [first, fresh] = foldedNames.try_emplace(keyHash(folded), index); !fresh) {
            if (platform::nameFoldKey(packageName(first->second)) == folded) {
                check.problems |= kNameFormClash;
                check.sameName = first->second;
            }
        }
        if (check.hashed && check.size > 0) {
            // The first 8 bytes of the digest serve as the map key, and the full 32 bytes are
            // compared before kDuplicate is set. Empty files all share one digest, so they are
            // left to kZeroBytes rather than being reported as duplicates.
            std::uint64_t head = 0;
            std::memcpy(&head, check.sha256.data(), sizeof head);
            if (const auto [first, fresh] = digests.try_emplace(head, index);
                !fresh && checks[first->second].sha256 == check.sha256) {
                check.problems |= kDuplicate;
                check.sameContents = first->second;
            }
        }
        // Both sides use the same case folding, so the look-up follows the platform's case rules.
        // Without overwrite the file is marked kept, and the totals below leave it out.
        if (!existing.empty() && existing.contains(exact)) {
            check.problems |= options.overwrite ? kPackageExists : kPackageKept;
        }
    }

    std::uint64_t packagedBytes = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const FileCheck& check = checks[i];
        // A failing file is counted here and is never also counted as one to package.
        if (check.problems & kFailingProblems) {
            ++result.failing;
        }
        if (check.problems & (kFailingProblems | kLeftOut | kPackageKept)) {
            continue;
        }
        ++result.toPackage;
        result.bytesToPackage += check.size;
        packagedBytes += check.size;
        // Each package needs its encoded size, the fixed frame, its metadata, and twice the path's
        // bytes. For example, a 1,000-byte file with a 60-byte path and no metadata needs
        // encodedBlockSize(1000) + 400 + 120 bytes.
        result.spaceNeeded += engine::encodedBlockSize(check.size) + kPackageFrame +
                              options.metadataBytesPerPackage + 2 * files[i].size();
    }
    // The output folder may not exist yet: its nearest existing folder holds it.
    fs::path volume = options.buildFolder;
    std::error_code ec;
    // Walks up to the first existing folder, stopping at the root, where parent_path equals the
    // path. For example, "/data/out/new" with only "/data" present measures /data.
    while (!volume.empty() && !fs::exists(volume, ec) && volume.has_parent_path() &&
           volume.parent_path() != volume) {
        volume = volume.parent_path();
    }
    result.freeSpace = platform::freeDiskSpace(volume);
    // The sampled rate is for one thread, so the time is shared among the jobs. At 1e-8 s per byte
    // over 1,000,000,000 bytes that is 10 s, plus 1,000 packages at 0.0003 s, giving 10.3 s;
    // divided by 4 jobs it is about 2.6 s. A jobs value of 0 counts as 1.
    const double perByte = measureSecondsPerByte(files, checks);
    const double workers = static_cast<double>(std::max<std::size_t>(1, options.jobs));
    result.estimatedSeconds = (perByte * static_cast<double>(packagedBytes) +
                               kSecondsPerPackage * static_cast<double>(result.toPackage)) /
                              workers;
    return result;
}

// Returns empty when the file was not hashed. Otherwise it gives two lowercase digits per byte,
// high digit first: byte 0x3c gives "3c".
std::string sha256Hex(const FileCheck& check) {
    if (!check.hashed) {
        return {};
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (const unsigned char byte : check.sha256) {
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 15];
    }
    return hex;
}

// Problems appear in the order of these tests, not of the bits, joined with "; ". files.at throws
// std::out_of_range when sameName or sameContents points past the list.
std::string describeProblems(const FileCheck& check, const std::string& file,
                             const std::vector<std::string>& files) {
    std::string out;
    const auto add = [&out](const std::string& text) {
        if (!out.empty()) {
            out += "; ";
        }
        out += text;
    };
    // Kept in a lambda so that files.at runs only when a name clash is actually reported.
    const auto sameName = [&]() { return files.at(check.sameName); };
    const std::uint32_t p = check.problems;
    if (p & kMissing)
        add("does not exist");
    if (p & kNotRegular)
        add("not a regular file");
    if (p & kUnreadable)
        add("cannot be read");
    if (p & kPackageNameTaken)
        add("its package name is taken by " + sameName());
    if (p & kHidden)
        add("hidden or system file");
    if (p & kLeftOut)
        add("hidden or system file, left out");
    if (p & kWindowsName)
        add(windowsNameProblem(fileNameOf(file)));
    if (p & kLongName)
        add("its package's name would be over 255 bytes");
    if (p & kLongPath)
        add("its path is over 260 characters");
    if (p & kNameFormClash)
        add("its package name differs only in letter case or Unicode form from that of " +
            sameName());
    if (p & kZeroBytes)
        add("zero bytes");
    if (p & kDuplicate)
        add("same contents as " + files.at(check.sameContents));
    if (p & kPackageExists)
        add("its package exists and will be replaced");
    if (p & kPackageKept)
        add("its package exists and stays: not built");
    return out;
}

std::string summarizeBatchCheck(const BatchCheck& check, const std::vector<std::string>& files,
                                std::size_t listed) {
    // Each bit is counted over every file, so a file with several problems counts once under each
    // of them. Failing bits are not counted here; they go into the single failing total below.
    static constexpr std::pair<std::uint32_t, std::string_view> kCounted[] = {
        {kHidden, "hidden or system files"},
        {kLeftOut, "hidden or system files left out"},
        {kWindowsName, "names Windows or a zip cannot hold"},
        {kLongPath, "paths over 260 characters"},
        {kNameFormClash, "names differing only in letter case or Unicode form"},
        {kZeroBytes, "zero-byte files"},
        {kDuplicate, "duplicate contents"},
        {kPackageExists, "packages to replace"},
        {kPackageKept, "packages that exist and stay"}};
    std::string text = "Files to package: " + std::to_string(check.toPackage) + " (" +
                       engine::formatThousands(check.bytesToPackage) + " bytes)\n";
    for (const auto& [bit, name] : kCounted) {
        const auto count = std::count_if(check.files.begin(), check.files.end(),
                                         [bit](const FileCheck& f) { return f.problems & bit; });
        if (count != 0) {
            text += std::string(name) + ": " + std::to_string(count) + "\n";
        }
    }
    text += "Files that would fail: " + std::to_string(check.failing) + "\n";
    std::size_t shown = 0;
    // At most `listed` failing files are named, in list order.
    for (std::size_t i = 0; i < files.size() && shown < listed; ++i) {
        if (check.files[i].problems & kFailingProblems) {
            text +=
                "  " + files[i] + ": " + describeProblems(check.files[i], files[i], files) + "\n";
            ++shown;
        }
    }
    text += "Space needed: about " + engine::formatThousands(check.spaceNeeded) + " bytes";
    // Free space is printed only when it is known, and an unknown free space counts as enough.
    text += check.freeSpace ? ", " + engine::formatThousands(*check.freeSpace) + " bytes free" +
                                  (check.enoughSpace() ? "" : " - NOT ENOUGH")
                            : std::string();
    text += "\nEstimated time: about " +
            engine::formatThousands(static_cast<std::uint64_t>(check.estimatedSeconds + 0.5)) +
            " seconds";
    return text;
}

void writeBatchReport(const fs::path& target, std::size_t rows,
                      const std::function<ReportRow(std::size_t)>& row,
                      const std::vector<fs::path>& inputs) {
    // The target is compared with every input before anything is opened for writing, so the throw
    // leaves the target untouched.
    platform::FileIdentitySet protectedFiles;
    for (const fs::path& input : inputs) {
        protectedFiles.add(input);
    }
    if (protectedFiles.contains(target)) {
        throw engine::IoError("The report " + target.string() +
                              " would be written over one of the batch's own files.");
    }
    engine::ReplacingOutputFile output(target);
    engine::OutputFile& out = output.file();
    using metadata::csvField;
    // A UTF-8 byte order mark comes before the header row, and every line ends in CR LF.
    out.write(
        "\xEF\xBB\xBF"
        "source,package,size,sha256,problems\r\n");
    for (std::size_t i = 0; i < rows; ++i) {
        const ReportRow r = row(i);
        std::string line = csvField(r.source.string());
        line += ',';
        line += csvField(r.package.string());
        line += ',';
        // An absent size leaves the field empty. sha256 is written without csvField.
        line += r.size ? std::to_string(*r.size) : std::string();
        line += ',';
        line += r.sha256;
        line += ',';
        line += csvField(r.problems);
        line += "\r\n";
        out.write(line);
    }
    // commit is reached only after every row is written; an exception from row or a write skips
    // it.
    output.commit();
}

}  // namespace vel::packaging
