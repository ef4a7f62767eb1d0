#pragma once

#include <filesystem>
#include <ostream>

#include "vers/v2_reader.h"

namespace vel::cli {

// The listing of a VERS V2 object made by other tools: PATH kind=vers-v2 object=TYPE
// revisions=N files=N, then a line per document.
void printV2Listing(std::ostream& out, const std::filesystem::path& path,
                    const vers::V2Object& object);

// A line per signature; true when every one is valid. Trust is not judged: the output says so.
bool printV2Signatures(std::ostream& out, const std::filesystem::path& path,
                       const vers::V2Object& object);

}  // namespace vel::cli
