#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "editor/document_session.h"

namespace vel::packaging {

// How an entry's bytes were stored: the extraction marks.
inline constexpr int kNotExtractable = -1;
inline constexpr int kStoredPlain = 0;
inline constexpr int kStoredCompressed = 1;
inline constexpr int kStoredProtected = 2;

// One file entry of an open package as extract and verify both see it, so that the two can
// never disagree on what a package holds.
struct PackageEntry {
    std::size_t position = 0;  // 1 for the package's first entry element
    std::string key;           // the include key tying the entry to its data file
    std::string identifier;
    int mark = kNotExtractable;
    std::optional<std::string> fixity;  // the recorded SHA-256
    std::string dataFile;               // the entry's encoded block; empty when there is none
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

}  // namespace vel::packaging
