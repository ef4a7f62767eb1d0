#include "engine/batch_package.h"

#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <future>
#include <optional>
#include <system_error>

#include "engine/base64_block.h"
#include "engine/encoding_pipeline.h"
#include "engine/errors.h"
#include "engine/file_io.h"
#include "engine/number_format.h"
#include "engine/package_tags.h"
#include "engine/sha256.h"
#include "engine/text_util.h"
#include "platform/file_attributes.h"

namespace fs = std::filesystem;

namespace vel::engine {

namespace {

constexpr std::string_view kCrLf = "\r\n";

void logBlock(LogSink& log, std::string_view banner, const std::string& line) {
    log.add("");
    log.add(banner);
    log.add(line);
    log.add("");
}

constexpr std::string_view kNoDigestYet =
    "0000000000000000000000000000000000000000000000000000000000000000";

// The package around its encoded block, which `encode` writes in place. A non-empty `sha256`
// is written as the fixity instruction, and the digest's place comes back in `fixityAt`, so that
// a digest of zeros put there can be written over once the real one is known.
template <typename Encode>
void writePackageText(OutputFile& out, const BatchPackageRequest& request,
                      const std::string& identifier, std::string_view sha256,
                      std::string_view sourceRecord, std::uint64_t& fixityAt, Encode encode) {
    out.write("<?xml version=\"1.0\" ?>");
    out.write(kCrLf);
    out.write("<velmoraPackage>");
    out.write(kCrLf);
    out.write("<PackageMetadata>");
    for (const std::string& line : request.metadataLines) {
        out.write(line);
        out.write(kCrLf);
    }
    out.write("</PackageMetadata>\r\n<DocumentEncoding>\r\n");
    if (request.compress) {
        out.write("<?");
        out.write(tags::kCompressionTarget);
        out.write(" ");
        out.write(request.password.empty() ? tags::kCompressionUnprotected
                                           : tags::kCompressionProtected);
        out.write("?>");
        out.write(kCrLf);
    }
    if (!sha256.empty()) {
        out.write("<?");
        out.write(tags::kFixityTarget);
        out.write(" sha256=\"");
        fixityAt = out.bytesWritten();
        out.write(sha256);
        out.write("\"?>");
        out.write(kCrLf);
    }
    out.write("<DocumentMetadata></DocumentMetadata>\r\n<EncodingMetadata>\r\n");
    out.write(tags::kIdentifierStart);
    out.write(identifier);
    out.write(tags::kIdentifierEnd);
    out.write(kCrLf);
    out.write(sourceRecord);
    out.write("</EncodingMetadata>\r\n");
    out.write(tags::kDataStart);
    encode();
    out.write(tags::kDataEnd);
    out.write("\r\n</DocumentEncoding>\r\n</velmoraPackage>");
}

// The line after "File encoding failure": what the user can mend.
std::string encodingFailureReason(const fs::path& source, const fs::path& tempFolder,
                                  const std::error_code& folderError, const StepResult& result) {
    std::error_code ec;
    if (fs::is_directory(source, ec)) {
        return "Source File: " + source.string() + " is a folder, not a file.";
    }
    if (folderError && !fs::is_directory(tempFolder, ec)) {
        return "Cannot create the folder " + tempFolder.string() + ": " + folderError.message();
    }
    return result.message.empty() ? "Error Code: " + std::to_string(result.code) : result.message;
}

// The instruction that records a regular source's size and modification time (UTC), or "".
std::string sourceRecordLine(const fs::path& source) {
    struct stat info {};
    if (::stat(source.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return {};
    }
    std::tm utc{};
    const std::time_t seconds = info.st_mtim.tv_sec;
    gmtime_r(&seconds, &utc);
    char when[64];
    std::snprintf(when, sizeof when, "%04d-%02d-%02dT%02d:%02d:%02d.%09ldZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<long>(info.st_mtim.tv_nsec));
    return "<?" + std::string(tags::kSourceTarget) + " size=\"" +
           std::to_string(static_cast<std::uint64_t>(info.st_size)) + "\" modified=\"" + when +
           "\"?>\r\n";
}

}  // namespace

fs::path batchPackagePath(const fs::path& source, const fs::path& outputFolder) {
    return outputFolder / (source.filename().string() + ".xmlp");
}

std::string batchSizeLine(std::uint64_t bytes) {
    std::string exact = "(";
    exact += formatThousands(bytes);
    exact += " Bytes)";
    if (bytes <= 1024) {
        return "Total Bytes Written: " + formatThousands(bytes);
    }
    if (bytes < 1024001) {
        return "Total Bytes Written: " + formatUpToTwoDecimals(bytes / 1024.0) + " KB " + exact;
    }
    return "Total Bytes Written: " + formatUpToTwoDecimals(bytes / 1048576.0) + " MB " + exact;
}

BatchPackageResult BuildBatchPackage(const BatchPackageRequest& request, LogSink& log) {
    const fs::path& source = request.source;
    log.add("Packaging :" + source.string());
    std::error_code ec;
    if (!fs::exists(source, ec)) {
        logBlock(log, "**** Error Building Package ****",
                 "Source File: " + source.string() + " does not exist.");
        return {false, false};
    }

    const fs::path package = batchPackagePath(source, request.outputFolder);
    if (fs::exists(package, ec)) {
        if (!request.overwrite) {
            logBlock(log, "**** Package Not Created ****",
                     "Package File: " + package.string() + " exists and overwrite is not allowed.");
            return {true, false};
        }
        if (platform::IsReadOnlyFile(package) && !platform::MakeFileWritable(package)) {
            logBlock(log, "**** Error Building Package ****",
                     "You do not have the necessary access rights to overwrite package file: " +
                         package.string() + ".");
            return {false, false};
        }
    }

    auto encodingFailure = [&](const std::error_code& folderError, const StepResult& result) {
        log.add("**** Error Building Package ****");
        log.add("File encoding failure");
        log.add(encodingFailureReason(source, request.tempFolder, folderError, result));
        return BatchPackageResult{false, false};
    };
    // A compressed entry is encoded into the package as it is compressed; only a package that
    // is a device or a pipe takes the archive through a scratch file.
    const bool onePass = request.compress && compressesInOnePass(package);
    std::optional<TemporaryFile> archive;
    fs::path toEncode = source;
    if (request.compress && !onePass) {
        std::error_code folderError;
        fs::create_directories(request.tempFolder, folderError);
        const fs::path wanted = request.tempFolder / (source.filename().string() + ".~tmp");
        StepResult zipped;
        if (folderError && !fs::is_directory(request.tempFolder, ec)) {
            zipped = {false, kBase64CannotWrite, folderError.message()};
        } else {
            zipped = CompressToScratch(source, wanted, request.password, log, archive);
        }
        if (!zipped.ok) {
            return encodingFailure(folderError, zipped);
        }
        toEncode = archive->path();
    }

    std::optional<InputFile> input;
    if (onePass) {
        log.add("Applying compression to file.");
    } else {
        log.add("Encoding file data.");
        try {
            input.emplace(toEncode);
            if (input->isFolder()) {
                throw IoError("Cannot read " + toEncode.string() + ": it is a folder");
            }
        } catch (const IoError& e) {
            return encodingFailure({}, StepResult{false, kBase64CannotRead, e.what()});
        }
    }
    // The SHA-256 of what goes in, so that verify can prove what comes out. A second reader
    // hashes a large source on a core of its own while it is encoded; a small one is hashed
    // after. A source that is not a regular file (a pipe) can be read only once, and gets none.
    std::error_code kindError;
    const bool recordFixity = fs::is_regular_file(source, kindError);
    std::future<std::string> digest;
    if (recordFixity) {
        const auto hash = [source] { return sha256OfFile(source); };
        constexpr std::uint64_t kHashAsideFrom = 4 << 20;
        try {
            digest = std::async(fs::file_size(source, kindError) >= kHashAsideFrom
                                    ? std::launch::async
                                    : std::launch::deferred,
                                hash);
        } catch (const std::system_error&) {
            digest = std::async(std::launch::deferred, hash);  // no thread to spare
        }
    }
    std::optional<ReplacingOutputFile> output;
    try {
        // A link at the package's name never takes the package elsewhere: it is replaced.
        output.emplace(package, ReplacingOutputFile::LinkAtTarget::Replace);
    } catch (const IoError& e) {
        logBlock(log, "**** Error Building Package ****",
                 "Failed to create file for write: " + package.string());
        log.add(e.what());
        return {false, false};
    }

    // A failed compression: its lines are logged and nothing of the package is kept.
    struct CompressionFailed : SilentStop {
        explicit CompressionFailed(StepResult failed) : result(std::move(failed)) {}
        StepResult result;
    };
    try {
        std::uint64_t encoded = 0;
        auto encode = [&] {
            if (!onePass) {
                encoded = encodeStream(*input, output->file());
                return;
            }
            const StepResult zipped =
                CompressIntoBlock(source, output->file(), request.password, encoded);
            if (!zipped.ok) {
                throw CompressionFailed{zipped};
            }
        };
        if (input) {
            const std::uint64_t expected = encodedBlockSize(input->size());
            // Large blocks are laid out in one piece; small ones are written in one go anyway.
            constexpr std::uint64_t kReserveFrom = 1 << 20;
            if (expected >= kReserveFrom) {
                output->file().reserve(expected + 1024);
            }
        }
        // The identifier is escaped so that a path such as "R&D <draft>.doc" still gives a
        // well-formed package.
        const auto digestOfSource = [&digest] {
            try {
                return digest.get();
            } catch (const IoError& e) {
                throw Base64Error(kBase64CannotRead, e.what());
            }
        };
        // A package that is a device or a pipe cannot be written over: its digest comes first.
        const bool patchable = compressesInOnePass(package);
        const std::string fixity = !recordFixity ? std::string()
                                   : patchable   ? std::string(kNoDigestYet)
                                                 : digestOfSource();
        std::uint64_t fixityAt = 0;
        writePackageText(output->file(), request, escapeXmlText(fs::absolute(source).string()),
                         fixity, sourceRecordLine(source), fixityAt, encode);
        input.reset();
        std::string recorded = fixity;
        if (recordFixity && patchable) {
            recorded = digestOfSource();
            output->file().writeAt(fixityAt, recorded.data(), recorded.size());
        }
        // Without overwriting, a package that another run made meanwhile is never replaced:
        // the new one goes in place only where no file stands.
        if (!(request.overwrite ? output->commit(), true : output->commitIfAbsent())) {
            logBlock(log, "**** Package Not Created ****",
                     "Package File: " + package.string() + " exists and overwrite is not allowed.");
            return {true, false};
        }
        if (onePass) {
            log.add("Completed file compression.");
            log.add("Encoding file data.");
        }
        log.add("Completed encoding file data.");
        log.add("Starting Package Build");
        log.add("Package Built. Filename is " + package.string() + ".");
        log.add(batchSizeLine(encoded));
        log.add("Package Build Complete");
        log.add("");
        return {true, true, recorded};
    } catch (const CompressionFailed& failed) {
        logCompressionFailure(log, source, package, failed.result);
        return encodingFailure({}, failed.result);
    } catch (const Base64Error& e) {
        // The source could not be read: nothing of the package is kept.
        return encodingFailure({}, StepResult{false, e.code(), e.what()});
    } catch (const std::exception& e) {
        log.add("***Package Build Failed***");
        log.add(e.what());
        log.add("Removing new package.");
        return {false, false};
    }
}

}  // namespace vel::engine
