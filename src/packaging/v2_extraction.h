#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/log_sink.h"

namespace vel::packaging {

struct V2ExtractSummary {
    std::size_t extracted = 0;
    std::size_t failed = 0;
    bool stopped = false;
    bool signaturesFailed = false;  // a signature of the object does not match
    // A document would have been written over the object itself: nothing was written.
    bool refused = false;
    std::string refusal;
};

// Extracts the documents of a VERS V2 object made by other tools into `destination`, each under
// the last part of its source file identifier; a pointer entry gets the data of the earlier
// revision it points at. Only plain names below the destination are written, each through a
// scratch file put in place whole. Two documents of one name (a document and its revision)
// keep the newest under the name and the others as NAME-revisionN. `wanted` limits the
// documents by name (empty: all); a wanted name that is not there counts as a failure. Every
// signature is checked first: one that does not match is logged loudly, and with
// `refuseOnBadSignature` nothing is extracted.
V2ExtractSummary extractV2Object(const std::filesystem::path& object,
                                 const std::filesystem::path& destination,
                                 const std::vector<std::string>& wanted, engine::LogSink& log,
                                 const std::function<bool()>& stopRequested = {},
                                 bool refuseOnBadSignature = true);

}  // namespace vel::packaging
