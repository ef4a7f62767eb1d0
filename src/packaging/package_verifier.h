#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "editor/document_session.h"
#include "packaging/package_entries.h"

namespace vel::packaging {

struct VerifiedFile {
    std::string identifier;  // "-" for a fault of the package as a whole
    bool ok = false;
    bool fixityChecked = false;
    std::string problem;  // why it failed, one line per cause
};

// Decodes (and unzips) every file that the open package carries without writing anything the
// user sees, reading the package exactly as extraction does (readPackageEntries). Decoded bytes
// only ever reach the digest: a compressed entry's archive goes to a nameless scratch file
// outside the program folder, and its contents are hashed as they are unzipped. A recorded
// fixity must match; without one, decoding alone is the check. Memory stays bounded whatever
// the entry size. `report` is told of a fault of the package as a whole first, then of each
// entry in order; returns the number of failures.
std::size_t verifyOpenPackage(const editor::DocumentSession& session, const std::string& password,
                              const std::function<void(const VerifiedFile&)>& report,
                              const std::function<bool()>& stopRequested = {});

// The same for a package file that is not open, read entry by entry (streamPackageEntries) so
// that memory does not grow with the number of entries; nullopt, before anything is reported,
// when the package must be opened to be read as extraction reads it.
std::optional<std::size_t> verifyPackageFile(const std::filesystem::path& package,
                                             const PackageStreamOptions& options,
                                             const std::string& password,
                                             const std::function<void(const VerifiedFile&)>& report,
                                             const std::function<bool()>& stopRequested = {});

}  // namespace vel::packaging
