#pragma once

#include <filesystem>
#include <string>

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

// Compresses `source` into a one-entry archive named after the source file. The level index
// maps 0 → 0 (stored), 1 → 1, 2 → 6, 3 → 9, anything else → 0. A non-empty password protects
// the entry with AES-256.
StepResult CompressFile(const std::filesystem::path& source, const std::filesystem::path& archive,
                        const std::string& password, int levelIndex);

// Writes the single entry of `archive` to `output` itself (never to a name or folder taken from
// the archive). Reads AES and traditional PKWARE protection.
StepResult DecompressFile(const std::filesystem::path& archive, const std::filesystem::path& output,
                          const std::string& password);

}  // namespace vel::engine
