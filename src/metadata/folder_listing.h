#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/user_messages.h"

namespace vel::metadata {

// Appends to `names` the names, without the extension, of the files (not folders) in `folder`
// whose extension is `extension` (without regard to case), in the order the file system lists
// them, and returns how many it added. A folder that cannot be read shows
// "Invalid Directory - " + folder and adds nothing.
int ListFilesByExtension(const std::filesystem::path& folder, std::string_view extension,
                         std::vector<std::string>& names, platform::UserMessages& messages);

}  // namespace vel::metadata
