#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "engine/text_encoding.h"

namespace vel::engine {

struct SniffResult {
    bool packageCapable = false;     // has an entry region, or is a VEO holding a vers:File
    bool holdsEmbeddedData = false;  // the first entry's data element holds an encoded block
    std::string rootName;            // as written
    bool isVeo = false;
    TextEncoding encoding = TextEncoding::Utf8;  // UTF-16 files are examined as their text
};

inline constexpr std::size_t kSniffBlockSize = 2048;
// A root start tag longer than this (from "<" to ">") ends the search: no package has one.
inline constexpr std::size_t kMaxRootTagSize = 64 * 1024;
inline constexpr const char* kVersFileInRecordError =
    "Invalid VERS Record, <vers:File> element found inside <vers:Record> element.";

// Recognises a file's kind from its text without parsing it or loading it whole. A
// vers:File inside a record raises VelError; so do failures to open or read the file.
// `blockSize` is the unit in which the text is examined (tests vary it).
SniffResult SniffPackageFile(const std::filesystem::path& path,
                             std::size_t blockSize = kSniffBlockSize);

}  // namespace vel::engine
