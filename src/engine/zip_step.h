#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "engine/chunked_deflate.h"

namespace vel::engine {

// The outcome of a zip or unzip: a result code (0 on success) and a message.
struct StepResult {
    bool ok = false;
    int code = 0;
    std::string message;
};

// Zip result code for a wrong or missing password, or a file that is no archive.
inline constexpr int kUnzipSkipped = -1;
inline constexpr const char* kUnzipSkippedMessage =
    "Skipped File. Incorrect password, file not compressed, or other error encountered.";

// Zip result code for an archive that does not hold exactly one file (no entry, a folder or a
// link, or several entries); the message says what it holds.
inline constexpr int kUnzipNotOneFile = 2001;

// Compresses `source` into a one-entry archive named after the source file. The level index
// maps 0 → 0 (stored), 1 → 1, 2 → 6, 3 → 9, anything else → 0. A non-empty password protects
// the entry with AES-256 (the zip AES format, readable by any unzip that has AES). Deflate runs on
// every processor unless `deflate` says otherwise.
StepResult CompressFile(const std::filesystem::path& source, const std::filesystem::path& archive,
                        const std::string& password, int levelIndex);
StepResult CompressFile(const std::filesystem::path& source, const std::filesystem::path& archive,
                        const std::string& password, int levelIndex, DeflateOptions deflate);

// Where CompressFile puts an archive: its bytes in order, then, once the sizes are known, the
// entry's header again over the first bytes written (at most kMaxArchiveHeader of them).
class ArchiveSink {
  public:
    virtual ~ArchiveSink() = default;
    virtual void write(const unsigned char* data, std::size_t size) = 0;
    virtual void rewriteStart(const unsigned char* data, std::size_t size) = 0;
};

// The longest local header: the fixed part, a name of 64 KiB and the extra fields.
inline constexpr std::size_t kMaxArchiveHeader = 30 + 0xffff + 20 + 11;

// CompressFile into a sink. What the sink throws passes out unchanged, so that its own
// failures stay apart from those of the source and the compression.
StepResult CompressFile(const std::filesystem::path& source, ArchiveSink& sink,
                        const std::string& password, int levelIndex, DeflateOptions deflate = {});

// Writes the single entry of `archive` to `output` itself (never to a name or folder taken from
// the archive). Reads AES and traditional PKWARE protection. An archive that holds anything but
// one file fails with kUnzipNotOneFile; a damaged entry without protection fails as corrupted
// data, never as a wrong password.
StepResult DecompressFile(const std::filesystem::path& archive, const std::filesystem::path& output,
                          const std::string& password);

// Where an entry's bytes go when they are not to become a file (a digest, say): written in
// order, then committed once the entry's checks all hold. What it throws as IoError fails the
// step as a write error.
class PlainOutput {
  public:
    virtual ~PlainOutput() = default;
    virtual void write(const char* data, std::size_t size) = 0;
    virtual void commit() = 0;
};

// DecompressFile into `output` instead of a file.
StepResult DecompressFile(const std::filesystem::path& archive, PlainOutput& output,
                          const std::string& password);

}  // namespace vel::engine
