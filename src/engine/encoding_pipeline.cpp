/*
 * Turns a source file into an encoded-block file and back again, with an optional zip step before
 * encoding or after decoding. EncodeFile picks one of two routes. When the block is a regular file
 * or does not exist yet, compressToBlock zips straight into a ReplacingOutputFile through a
 * BlockArchiveSink, and no scratch archive is made. When the block is a device or a pipe,
 * CompressToScratch writes a TemporaryFile archive, which is then Base64-encoded into the block.
 * DecodeFile decodes into a scratch archive first when the data is compressed, then unzips that
 * archive to the output. Exceptions caught at each step become StepResult codes and log lines.
 */
#include "engine/encoding_pipeline.h"

#include <typeinfo>

#include "engine/base64_block.h"
#include "engine/block_archive_sink.h"
#include "engine/errors.h"
#include "engine/exception_name.h"
#include "engine/file_io.h"

namespace fs = std::filesystem;

namespace vel::engine {

namespace {

// The message comes first and the dynamic class name goes on a second line, so the log can tell,
// say, an allocation failure apart from other errors that carry similar text.
std::string describe(const std::exception& e) {
    return std::string(e.what()) + "\n" + exceptionClassName(e);
}

// Runs one Base64 step, turning its failures into result codes.
template <typename Step>
StepResult runBase64Step(Step step) {
    // A Base64Error keeps its own code; any other exception maps to kBase64OtherFailure (-100),
    // with its class name appended by describe.
    try {
        step();
        return {true, 0, {}};
    } catch (const Base64Error& e) {
        return {false, e.code(), e.what()};
    } catch (const std::exception& e) {
        return {false, kBase64OtherFailure, describe(e)};
    }
}

// Writes four log lines in a fixed order: the banner, what was attempted, the numeric code, then
// the message.
void logError(LogSink& log, std::string_view banner, const std::string& what, int code,
              const std::string& message) {
    log.add(banner);
    log.add(what);
    log.add("Error Code: " + std::to_string(code));
    log.add(message);
}

// A file that exists and is not a regular one: a device or a pipe (/dev/stdout), which an
// output is written into in place.
bool isDeviceOrPipe(const fs::path& path) {
    // The error_code overload means a path that cannot be examined counts as neither kind, so the
    // caller falls back to the regular-file route.
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    // A missing path is not a device, so a block that is about to be created takes the
    // regular-file route.
    return !ec && fs::exists(status) && !fs::is_regular_file(status);
}

// The scratch archive sits beside the file it is made for, unless that is a device or a pipe:
// its folder is not one to write in, so the system's temporary folder takes it.
fs::path scratchArchiveFor(const fs::path& path) {
    if (isDeviceOrPipe(path)) {
        std::error_code ec;
        const fs::path folder = fs::temp_directory_path(ec);
        if (!ec) {
            // For example, the block "/dev/stdout" gives "<temp folder>/stdout.~tmp". If the temp
            // folder cannot be found, control falls through to the name beside the path.
            return folder / (path.filename().string() + ".~tmp");
        }
    }
    // The suffix is appended to the whole name rather than replacing the extension: "out.b64"
    // becomes "out.b64.~tmp".
    return fs::path(path.string() + ".~tmp");
}

}  // namespace

// This function is exported so that other callers log compression failures with the same lines
// this file uses.
void logCompressionFailure(LogSink& log, const fs::path& source, const fs::path& archive,
                           const StepResult& result) {
    logError(log, "**** Error Encoding File ****",
             "Failed to compress file: " + source.string() + " to " + archive.string(), result.code,
             result.message);
}

namespace {

// Compresses and encodes in one pass, without a scratch archive; logs as the two steps do.
StepResult compressToBlock(const fs::path& source, const fs::path& block,
                           const std::string& password, LogSink& log) {
    log.add("Applying compression to file.");
    try {
        // The bytes go to a side file, which replaces the block only at commit. An early return or
        // exception leaves any old block untouched.
        ReplacingOutputFile out(block);
        std::uint64_t characters = 0;
        const StepResult zipped = CompressIntoBlock(source, out.file(), password, characters);
        if (!zipped.ok) {
            // This logs only compression failures. A write failure reaches the IoError handler
            // below, which logs nothing.
            logCompressionFailure(log, source, block, zipped);
            return zipped;
        }
        log.add("Completed file compression.");
        log.add("Encoding file data.");
        // The rename over the block happens here. An IoError from it lands in the handler below
        // rather than being logged as a compression failure.
        out.commit();
    } catch (const IoError& e) {
        // A failure writing the block is reported with the Base64 coder's cannot-write code.
        return {false, kBase64CannotWrite, e.what()};
    } catch (const std::exception& e) {
        // Out of memory, say: still a result, as EncodeFile promises.
        const StepResult failed{false, kZipStepException, describe(e)};
        logCompressionFailure(log, source, block, failed);
        return failed;
    }
    log.add("Completed encoding file data.");
    return {true, 0, {}};
}

}  // namespace

// The one-pass route rewrites the entry header at the end, which needs a seekable file; a device
// or pipe goes through a scratch archive instead.
bool compressesInOnePass(const fs::path& target) {
    return !isDeviceOrPipe(target);
}

StepResult CompressIntoBlock(const fs::path& source, OutputFile& out, const std::string& password,
                             std::uint64_t& characters) {
    // The sink turns the archive bytes into encoded-block text written to `out`.
    BlockArchiveSink sink(out);
    StepResult zipped;
    try {
        zipped = CompressFile(source, sink, password, 3);
    } catch (const IoError&) {
        // Rethrowing keeps a failure of `out` an I/O failure for the caller. Every other exception
        // becomes kZipStepException (-200).
        throw;  // writing `out`
    } catch (const std::exception& e) {
        return {false, kZipStepException, describe(e)};
    }
    if (zipped.ok) {
        // finish runs only on success; on failure `characters` keeps whatever the caller put
        // there.
        characters = sink.finish();
    }
    return zipped;
}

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
    // Failure is judged by a nonzero code. The archive is released before returning, so no partial
    // scratch archive stays with the caller.
    if (zipped.code != 0) {
        // Logs the name actually created when the archive exists, because it can differ from
        // `wanted`; otherwise it logs the wanted name.
        logCompressionFailure(log, source, archive ? archive->path() : wanted, zipped);
        archive.reset();
        return {false, zipped.code, zipped.message};
    }
    return zipped;
}

StepResult EncodeFile(const fs::path& source, const fs::path& block, bool compress,
                      const std::string& password, LogSink& log) {
    // Uncompressed data never needs a scratch archive, so only compression with a seekable block
    // takes the one-pass route.
    if (compress && compressesInOnePass(block)) {
        return compressToBlock(source, block, password, log);
    }
    // The archive lives until the return, so the scratch file stays on disk while it is being
    // encoded.
    std::optional<TemporaryFile> archive;
    fs::path toEncode = source;
    if (compress) {
        const StepResult zipped =
            CompressToScratch(source, scratchArchiveFor(block), password, log, archive);
        if (!zipped.ok) {
            return zipped;
        }
        toEncode = archive->path();
    }
    log.add("Encoding file data.");
    // Failures of encodeFileToBlock come back as codes; the completion line is logged only on
    // success.
    StepResult result = runBase64Step([&] { encodeFileToBlock(toEncode, block); });
    if (result.ok) {
        log.add("Completed encoding file data.");
    }
    return result;
}

StepResult DecodeFile(const fs::path& block, const fs::path& output, bool compressed,
                      const std::string& password, LogSink& log) {
    // Declared outside the lambda so the scratch archive outlives the decode step and can be read
    // by the decompression below.
    std::optional<TemporaryFile> archive;
    log.add("Decoding file: " + output.string());
    log.add("Removing file encoding.");
    StepResult result = runBase64Step([&] {
        if (compressed) {
            // An IoError while creating the scratch archive is rewrapped as a Base64Error with the
            // cannot-write code, so runBase64Step reports it with that code instead of
            // kBase64OtherFailure.
            try {
                archive.emplace(scratchArchiveFor(output));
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
        // A blank line sets the error block apart from the progress lines above it.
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
            // DecompressFile reads the decoded scratch archive and writes `output`; the archive
            // goes away with `archive` when this function returns.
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
