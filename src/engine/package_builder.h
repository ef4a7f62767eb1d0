#pragma once

#include <filesystem>
#include <string>

#include "engine/name_value_list.h"

namespace vel::engine {

// Every failed build's message begins with this text.
inline constexpr std::string_view kPackageCreationFailed = "Package Creation Failed.";

// Streams a package definition into a built package, putting in place of each data element's
// include comment the encoded-block file that `keys` (file key = block path) names for it.
// `message` receives the result. Some failures return with a failure message; others set it
// and throw SilentStop. The package is written beside its target and replaces it only when the
// build succeeded, so a failed build never leaves a partial package nor destroys the old one.
void BuildPackage(const std::filesystem::path& definition, const std::filesystem::path& package,
                  const NameValueList& keys, std::string& message);

// The size line of a successful build for `totalBytes` bytes written.
std::string buildSizeLine(std::uint64_t totalBytes);

}  // namespace vel::engine
