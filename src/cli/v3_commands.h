#pragma once
// The commands' work on VERS V3 objects: list, verify, validate and extract, each reading the
// object's zip without trusting it.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_context.h"

namespace vel::cli {

// True when `path` is a VERS V3 object (or a damaged one its reader explains); false for
// anything else, including a file that cannot be read (the command's own open says why).
bool isV3Object(const std::string& path);

// Each returns the command's exit status for this object.
int listV3Object(const std::string& path, CliContext& context);
int verifyV3Object(const std::string& path, CliContext& context);
int validateV3Object(const std::string& path, CliContext& context);
int extractV3Object(const std::string& path, const std::filesystem::path& destination,
                    const std::vector<std::string>& wanted, CliContext& context);

}  // namespace vel::cli
