/*
 * Converts a first-generation package into the current package layout under the same name, keeping
 * a backup until the new file is complete. ConvertFirstGenerationPackage backs the package up by
 * hard link or copy. Converter streams the backup into the new package's head and into a raw
 * scratch file that holds the embedded content. That raw file is encoded, the encoded block and
 * the closing tags are appended, and the new package is committed over the original. Each failure
 * after the backup exists logs why, drops the unfinished files and removes the backup, which the
 * log reports as a restore; ModeKeeper puts back permission bits that were changed.
 */
#include "engine/package_conversion.h"

#include <optional>

#include "engine/encoding_pipeline.h"
#include "engine/errors.h"
#include "engine/exception_name.h"
#include "engine/file_io.h"
#include "engine/package_tags.h"
#include "engine/text_stream.h"
#include "engine/text_util.h"
#include "engine/unique_file_name.h"
#include "platform/file_attributes.h"

namespace fs = std::filesystem;

namespace vel::engine {

namespace {

constexpr std::string_view kErrorBanner = "**** Error Converting Package ****";

// Each error gets the banner above it and a blank line after it.
void logError(LogSink& log, const std::string& line) {
    log.add(kErrorBanner);
    log.add(line);
    log.add("");
}

// The original never left its name, so putting it back is taking the backup away; the log tells
// it as a restore. `separator` is what stands after "restored to:".
void restore(LogSink& log, const fs::path& backup, const fs::path& package,
             std::string_view separator) {
    // Only the backup is removed. The new package reaches the name only through commit(), so the
    // original is still at its name whenever this runs.
    removeFileQuietly(backup);
    log.add("Backed up package file: " + backup.string() +
            " restored to:" + std::string(separator) + package.string() + ".");
}

// Backs the package up without taking it from its name: a second link to the same file where
// the file system has them, else a copy. The name is taken exclusively, numbered as
// MakeUniqueFileName numbers it, so that no other file is ever replaced.
fs::path makeBackup(const fs::path& file, const fs::path& wanted) {
    for (unsigned long long n = 0;; ++n) {
        const fs::path candidate = numberedFileName(wanted, n);
        std::error_code ec;
        // A hard link keeps the old content because the new package takes the name by rename, not
        // by writing into this file.
        fs::create_hard_link(file, candidate, ec);
        if (!ec) {
            return candidate;
        }
        // A taken name moves on to the next number. Any other error gives up on links and falls
        // back to a copy.
        if (ec != std::errc::file_exists) {
            break;
        }
    }
    // The copy's name is also taken exclusively. A failed copy removes that file before the error
    // goes on.
    const fs::path copy = createUniqueFile(wanted);
    try {
        InputFile in(file);
        OutputFile out(copy);
        out.copyFrom(in);
        out.close();
    } catch (...) {
        removeFileQuietly(copy);
        throw;
    }
    return copy;
}

// The conversion failed: the raw file's stream ended early, or encoding failed.
struct ConversionFailed : SilentStop {};

class Converter {
  public:
    Converter(InputFile& backup, OutputFile& raw, OutputFile& out, std::string stem)
        : backup_(backup), raw_(raw), out_(out), stem_(std::move(stem)) {}

    // Streams the backup into the new package's head and the raw file; returns whether the
    // package carried a file.
    bool run() {
        TextStream stream(backup_);
        const auto discard = [](std::string_view) {};
        const auto toPackage = [this](std::string_view t) { out_.write(t); };
        const auto toRaw = [this](std::string_view t) { raw_.write(t); };
        // Index 0 is the first-generation metadata start and index 1 the embed start. Finding
        // neither means the file is not such a package.
        const int first =
            stream.skipToAny({tags::kFirstGenerationMetaStart, tags::kEmbedStart}, discard);
        if (first < 0) {
            throw ConversionFailed{};
        }
        if (first == 0) {
            // The old metadata content goes straight into the PackageMetadata element that the
            // caller's header opened and writeEntryStart closes. Without metadata, that element
            // stays empty.
            if (stream.skipToAny({tags::kFirstGenerationMetaEnd}, toPackage) < 0) {
                throw ConversionFailed{};
            }
        }
        writeEntryStart();
        // The embed start still lies ahead only after metadata. When it came first, the first
        // search already consumed it.
        if (first == 0 && stream.skipToAny({tags::kEmbedStart}, discard) < 0) {
            throw ConversionFailed{};
        }
        if (stream.skipToAny({tags::kEmbedEnd}, toRaw) < 0) {
            throw ConversionFailed{};
        }
        // An embed with nothing inside yields no raw bytes, which the caller reports as a package
        // that contains no file.
        return raw_.bytesWritten() > 0;
    }

  private:
    void writeEntryStart() {
        out_.write(
            "</PackageMetadata>\r\n<DocumentEncoding>\r\n<DocumentMetadata></DocumentMetadata>\r\n"
            "<EncodingMetadata>\r\n<FileIdentifier>");
        // The stem comes from the file name, so it is escaped before it goes into XML text.
        out_.write(escapeXmlText(stem_));
        out_.write("</FileIdentifier>\r\n</EncodingMetadata>\r\n<DocumentData>");
    }

    InputFile& backup_;
    OutputFile& raw_;
    OutputFile& out_;
    std::string stem_;
};

}  // namespace

// Tries package.bak at number 0 and then the numbers after it. symlink_status counts a dangling
// link as taken, as exclusive creation would. The listing stops at the first free number, so
// backups past a gap are not reported.
std::vector<fs::path> conversionBackupsOf(const fs::path& package) {
    std::vector<fs::path> found;
    const fs::path first(package.string() + ".bak");
    std::error_code ec;
    for (unsigned long long n = 0;; ++n) {
        fs::path candidate = numberedFileName(first, n);
        if (!fs::exists(fs::symlink_status(candidate, ec))) {
            return found;
        }
        found.push_back(std::move(candidate));
    }
}

bool ConvertFirstGenerationPackage(const fs::path& package, LogSink& log, bool removeBackup,
                                   const fs::path& tempFolder) {
    log.add("Converting package: " + package.string());
    std::error_code ec;
    if (!fs::exists(package, ec)) {
        logError(log, "Package " + package.string() + " does not exist.");
        return false;
    }
    // A conversion that was stopped, or one whose backup was kept, left these beside it.
    for (const fs::path& earlier : conversionBackupsOf(package)) {
        log.add("A backup from an earlier conversion is still at: " + earlier.string() + ".");
    }
    log.add("Checking if " + package.string() + " is read only.");
    // Read before MakeFileWritable changes it, so ModeKeeper can put the original mode back.
    const fs::perms before = fs::status(package, ec).permissions();
    if (platform::IsReadOnlyFile(package) && !platform::MakeFileWritable(package)) {
        logError(log, "You do not have the necessary access rights to convert package file: " +
                          package.string() + ".");
        return false;
    }
    // A conversion that does not complete leaves the original as it found it, mode included.
    struct ModeKeeper {
        const fs::path& path;
        fs::perms mode;
        bool converted = false;
        // As a local, this runs on every return and exception from here on. It runs after the
        // locals declared below are destroyed, so after the unfinished files are dropped.
        ~ModeKeeper() {
            std::error_code ignored;
            if (!converted && fs::status(path, ignored).permissions() != mode) {
                fs::permissions(path, mode, fs::perm_options::replace, ignored);
            }
        }
    } keeper{package, before};

    // Through a link the file itself is backed up and replaced, and the link stays.
    fs::path file = package;
    if (fs::is_symlink(package, ec)) {
        // When the link cannot be resolved, the link's own path is used.
        file = fs::canonical(package, ec);
        if (ec) {
            file = package;
        }
    }
    const fs::path wantedBackup(package.string() + ".bak");
    fs::path backup;
    try {
        backup = makeBackup(file, wantedBackup);
    } catch (const std::exception&) {
        // The name logged is the next free one, which need not be the one whose creation failed.
        log.add("Backing up " + package.string() + " to " +
                MakeUniqueFileName(wantedBackup).string());
        logError(log, "You do not have the necessary access rights to convert package file: " +
                          package.string());
        return false;
    }
    log.add("Backing up " + package.string() + " to " + backup.string());

    const std::string name = package.filename().string();
    // The stem is the name up to its last dot: report.old.pkg gives report.old, a name with no dot
    // is kept whole, and .pkg gives an empty stem.
    const std::string stem = name.substr(0, name.rfind('.'));
    if (stem.empty()) {
        logError(log, "Cannot generate packaged file's name from package name: " +
                          package.string() + ".");
        log.add("Restoring original package.");
        restore(log, backup, package, " ");
        return false;
    }

    // Errors are ignored here. A folder that could not be made shows up when the scratch file
    // below fails to be created.
    fs::create_directories(tempFolder, ec);
    const fs::path rawWanted = tempFolder / (name + ".~tmp");
    std::optional<TemporaryFile> raw;
    std::optional<TemporaryFile> encoded;
    std::optional<InputFile> in;
    std::optional<OutputFile> rawOut;
    // The new package is written beside the original and takes its name only when complete.
    std::optional<ReplacingOutputFile> out;
    // Closes the backup's reader and the raw writer, and drops the uncommitted new package
    // (removing its temporary file), before restore removes the backup.
    const auto closeAll = [&] {
        in.reset();
        rawOut.reset();
        out.reset();
    };
    try {
        in.emplace(backup);
    } catch (const IoError& e) {
        logError(log, "Failed to open file for read: " + backup.string() + ".");
        log.add(exceptionClassName(e) + "\r\n" + e.what());
        log.add("Restoring original package.");
        restore(log, backup, package, " ");
        // Failures to open here are logged and restored, then rethrown instead of returned as
        // false.
        throw;
    }
    // creating names the file being made, for the error message: the wanted raw name until the
    // scratch file exists, then its actual name, then the package.
    fs::path creating = rawWanted;
    try {
        raw.emplace(rawWanted);
        creating = raw->path();
        rawOut.emplace(raw->path());
        creating = package;
        out.emplace(file);
    } catch (const IoError& e) {
        closeAll();
        logError(log, "Failed to create file for write: " + creating.string() + ".");
        log.add(exceptionClassName(e) + "\r\n" + e.what());
        log.add("Restoring original package.");
        restore(log, backup, package, " ");
        throw;
    }

    log.add("");
    log.add("Starting Package Conversion");
    log.add("");
    try {
        OutputFile& target = out->file();
        // The header is written before the empty check. On an empty file, closeAll discards it
        // along with the uncommitted output.
        target.write("<?xml version=\"1.0\" ?>\r\n<velmoraPackage>\r\n<PackageMetadata>\r\n");
        if (in->size() == 0) {
            closeAll();
            logError(log, "Empty file: " + backup.string());
            log.add("Restoring original package.");
            restore(log, backup, package, " ");
            return false;
        }
        const bool carriesFile = Converter(*in, *rawOut, target, stem).run();
        // Closed before encoding so that its buffered bytes are in the file when EncodeFile reads
        // that path.
        rawOut->close();
        if (carriesFile) {
            // TemporaryFile takes a fresh name starting from this wanted one, and the encoder
            // writes to whatever path() reports.
            encoded.emplace(fs::path(raw->path().string() + ".~tmp"));
            if (!EncodeFile(raw->path(), encoded->path(), false, "", log).ok) {
                throw ConversionFailed{};
            }
            std::optional<InputFile> block;
            try {
                block.emplace(encoded->path());
            } catch (const IoError& e) {
                throw VelError("Failed to open encoded file for read: " + encoded->path().string() +
                               ".\r\n" + e.what());
            }
            target.copyFrom(*block);
        }
        target.write("</DocumentData>\r\n</DocumentEncoding>\r\n</velmoraPackage>");
        // A commit that throws is handled below like any other failure, with the original still in
        // place.
        out->commit();
        closeAll();
        if (!carriesFile) {
            log.add("");
            log.add("Package contains no file...");
        }
    } catch (const ConversionFailed&) {
        closeAll();
        log.add("");
        log.add("*** Package Conversion Failed ***");
        log.add("Please make sure that file is a valid Quillbinder package.");
        log.add("");
        log.add("Restoring original package.");
        log.add("");
        restore(log, backup, package, "");
        return false;
    } catch (const std::exception& e) {
        closeAll();
        log.add("***Package Conversion Failed***");
        log.add(e.what());
        log.add("Restoring original package.");
        restore(log, backup, package, " ");
        return false;
    }

    log.add("Package converted successfully.");
    // After success the keeper leaves the new package's mode as it is.
    keeper.converted = true;
    if (removeBackup) {
        log.add("Removing backed up package file...");
        // fs::remove returns false for a file that is already gone, and that is logged as a
        // failure to remove.
        if (fs::remove(backup, ec) && !ec) {
            log.add(backup.string() + " removed successfully.");
        } else {
            log.add("Unable to remove backed up copy of package: " + backup.string() + ".");
        }
    } else {
        log.add("Original package backed up to: " + backup.string() + ".");
    }
    log.add("Package conversion complete.");
    log.add("Continuing with open.");
    return true;
}

}  // namespace vel::engine
