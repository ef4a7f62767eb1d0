#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/log_sink.h"

namespace vel::engine {

struct BatchPackageRequest {
    std::filesystem::path source;
    std::filesystem::path outputFolder;
    std::vector<std::string> metadataLines;  // whole <meta .../> lines
    std::string password;                    // empty: no protection
    bool compress = false;
    bool overwrite = true;
    std::filesystem::path tempFolder;  // the program folder's "~tmp"
};

struct BatchPackageResult {
    bool ok = false;       // false only for an error
    bool built = false;    // true only when a package file was written
    std::string sha256{};  // of the source, when one was recorded
};

// Where the package of `source` goes: "<file name>.xmlp" in the output folder, the source's own
// extension kept (report.doc gives report.doc.xmlp).
std::filesystem::path batchPackagePath(const std::filesystem::path& source,
                                       const std::filesystem::path& outputFolder);

// Writes one native package of one entry for `source` into the output folder, as
// "<file name>.xmlp", encoding the file itself; after its identifier the package records the
// source's size and modification time. The source is only read. Everything is reported to `log`.
BatchPackageResult BuildBatchPackage(const BatchPackageRequest& request, LogSink& log);

// The size line logged after a package of `bytes` encoded bytes was built.
std::string batchSizeLine(std::uint64_t bytes);

}  // namespace vel::engine
