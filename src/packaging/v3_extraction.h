#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/log_sink.h"

namespace vel::packaging {

struct V3ExtractSummary {
    std::size_t extracted = 0;
    std::size_t failed = 0;
    bool stopped = false;
    // A file would have been written over one of the command's inputs: nothing was written.
    bool refused = false;
    std::string refusal;
};

// Extracts the content files of a VERS V3 object into `destination`, each at its path name
// below it, through folders opened by handle one level at a time (no link followed, no ".."
// climbing out) and a scratch file put in place whole once its hash matches VEOContent.xml.
// `wanted` limits the files by path name (empty: all); a wanted name that is not there counts
// as a failure. No file is written over one of `protectedInputs`.
V3ExtractSummary extractV3Object(const std::filesystem::path& object,
                                 const std::filesystem::path& destination,
                                 const std::vector<std::string>& wanted, engine::LogSink& log,
                                 const std::vector<std::filesystem::path>& protectedInputs,
                                 const std::function<bool()>& stopRequested = {});

}  // namespace vel::packaging
