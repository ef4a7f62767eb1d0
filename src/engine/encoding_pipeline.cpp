#include "engine/encoding_pipeline.h"

#include <typeinfo>

#include "engine/base64_block.h"
#include "engine/errors.h"
#include "engine/exception_name.h"
#include "engine/file_io.h"

namespace fs = std::filesystem;

namespace vel::engine {

namespace {

std::string describe(const std::exception& e) {
    return std::string(e.what()) + "\n" + exceptionClassName(e);
}

// Runs one Base64 step, turning its failures into result codes.
template <typename Step>
StepResult runBase64Step(Step step) {
    try {
        step();
        return {true, 0, {}};
    } catch (const Base64Error& e) {
        return {false, e.code(), e.what()};
    } catch (const std::exception& e) {
        return {false, kBase64OtherFailure, describe(e)};
    }
}

void logError(LogSink& log, std::string_view banner, const std::string& what, int code,
              const std::string& message) {
    log.add(banner);
    log.add(what);
    log.add("Error Code: " + std::to_string(code));
    log.add(message);
}

}  // namespace

StepResult CompressToScratch(const fs::path& source, const fs::path& wanted,
                             const std::string& password, LogSink& log,
                             std::optional<TemporaryFile>& archive) {
    log.add("Applying compression to file.");
    StepResult zipped;
    try {
        // Made fresh: a file already called that belongs to someone else, maybe the source.
        archive.emplace(wanted);
        zipped = CompressFile(source, archive->path(), password, 3);
        if (zipped.ok) {
            log.add("Completed file compression.");
        }
    } catch (const std::exception& e) {
        zipped = {false, kZipStepException, describe(e)};
    }
    if (zipped.code != 0) {
        logError(log, "**** Error Encoding File ****",
                 "Failed to compress file: " + source.string() + " to " +
                     (archive ? archive->path() : wanted).string(),
                 zipped.code, zipped.message);
        archive.reset();
        return {false, zipped.code, zipped.message};
    }
    return zipped;
}

StepResult EncodeFile(const fs::path& source, const fs::path& block, bool compress,
                      const std::string& password, LogSink& log) {
    std::optional<TemporaryFile> archive;
    fs::path toEncode = source;
    if (compress) {
        const StepResult zipped =
            CompressToScratch(source, fs::path(block.string() + ".~tmp"), password, log, archive);
        if (!zipped.ok) {
            return zipped;
        }
        toEncode = archive->path();
    }
    log.add("Encoding file data.");
    StepResult result = runBase64Step([&] { encodeFileToBlock(toEncode, block); });
    log.add("Completed encoding file data.");
    return result;
}

StepResult DecodeFile(const fs::path& block, const fs::path& output, bool compressed,
                      const std::string& password, LogSink& log) {
    std::optional<TemporaryFile> archive;
    log.add("Decoding file: " + output.string());
    log.add("Removing file encoding.");
    StepResult result = runBase64Step([&] {
        if (compressed) {
            try {
                archive.emplace(fs::path(output.string() + ".~tmp"));
            } catch (const IoError& e) {
                throw Base64Error(kBase64CannotWrite, e.what());
            }
        }
        if (compressed) {
            decodeBlockToScratch(block, archive->path());
        } else {
            decodeBlockToFile(block, output);
        }
    });
    if (!result.ok) {
        log.add("");
        logError(log, "**** Error Decoding File ****",
                 "Failed to Decode file: " + block.string() + " to " + output.string(), result.code,
                 result.message);
        return result;
    }
    log.add("Completed removal of file encoding.");
    if (compressed) {
        log.add("Decompressing file.");
        try {
            result = DecompressFile(archive->path(), output, password);
            if (result.ok) {
                log.add("Completed file decompression.");
            }
        } catch (const std::exception& e) {
            result = {false, kZipStepException, describe(e)};
        }
        if (result.code != 0) {
            logError(
                log, "**** Error Decoding File ****",
                "Failed to uncompress file: " + archive->path().string() + " to " + output.string(),
                result.code, result.message);
        }
    }
    return result;
}

}  // namespace vel::engine
