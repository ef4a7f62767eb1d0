#pragma once

#include <filesystem>
#include <ostream>
#include <string>

#include "cli/cli_context.h"
#include "vers/v2_reader.h"

namespace vel::cli {

// The listing of a VERS V2 object made by other tools: PATH kind=vers-v2 object=TYPE
// revisions=N files=N, then a line per document.
void printV2Listing(std::ostream& out, const std::filesystem::path& path,
                    const vers::V2Object& object);

// A line per signature; true when every one is valid. Trust is not judged: the output says so.
bool printV2Signatures(std::ostream& out, const std::filesystem::path& path,
                       const vers::V2Object& object);

// True (after saying why on standard error) when `path` is a VERS V2 object made by other
// tools: its documents are not entries of a definition, so commands that work on definitions
// (`action`: "split", "build from") would lose them.
bool refuseVersV2(const std::string& path, const char* action, CliContext& context);

}  // namespace vel::cli
