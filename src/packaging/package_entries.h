#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "editor/document_session.h"

namespace vel::packaging {

// How an entry's bytes were stored: the extraction marks.
inline constexpr int kNotExtractable = -1;
inline constexpr int kStoredPlain = 0;
inline constexpr int kStoredCompressed = 1;
inline constexpr int kStoredProtected = 2;

// One file entry of a package as extract and verify both see it, so that the two can never
// disagree on what a package holds.
struct PackageEntry {
    std::size_t position = 0;  // 1 for the package's first entry element
    std::string key;           // the include key tying the entry to its data file
    std::string identifier;
    std::string blockName;  // the name its data block was split off under; empty without one
    int mark = kNotExtractable;
    std::optional<std::string> fixity;  // the recorded SHA-256
    std::string dataFile;               // the entry's encoded block; empty when there is none
    std::uint64_t dataSize = 0;         // the encoded block's size in bytes
    std::string problem;                // why the entry cannot be trusted; empty when sound
    // Whether the editor's included-files list holds the entry: one the user removed from the
    // list is not extracted.
    bool listed = false;
};

struct PackageReading {
    std::string problem;  // why the package as a whole cannot be trusted; empty when sound
    std::vector<PackageEntry> entries;
    const PackageEntry* findByKey(const std::string& key) const;
};

// Every entry element of the open package in document order, tied by position to its own data
// block, markers and fixity, then one entry for each data block that no entry element claims.
// A damaged marker, a malformed or contradicting fixity instruction, an entry without data and
// text after the document element are problems, never silently read as "none".
PackageReading readPackageEntries(const editor::DocumentSession& session);

struct PackageStreamOptions {
    std::filesystem::path tempFolder;  // where each entry's data file is made while it is read
    bool keepBlankText = false;        // the document model's whitespace rule (not normalised)
};

// What streamPackageEntries found in the package as a whole.
struct PackageStreamResult {
    // False when the package cannot be read entry by entry with the same outcome as the open
    // document would give (another kind or encoding, text that does not parse as the document
    // model parses it, a data block that its own entry does not claim): it must then be opened.
    bool streamed = false;
    bool stopped = false;  // `each` asked to stop
    std::string problem;   // as PackageReading::problem
    std::size_t entries = 0;
};

// Reads a built native package straight from its file, as readPackageEntries reads it once
// opened, handing each entry to `each` as soon as its element ends (false from `each` stops the
// reading) and holding only the entry being read: memory does not grow with the number of
// entries. With `withData`, each entry's data file exists while `each` runs and is removed
// afterwards; without it, `dataFile` stays empty and nothing is written. The package's own
// problem is known only at the end; readers that must tell it first read twice.
PackageStreamResult streamPackageEntries(const std::filesystem::path& package,
                                         const PackageStreamOptions& options, bool withData,
                                         const std::function<bool(const PackageEntry&)>& each);

}  // namespace vel::packaging
