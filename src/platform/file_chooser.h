#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace vel::platform {

// File dialogs as the core asks for them. Filters use the "Description|*.ext|..." form; every
// call returns nothing when the user cancels.
class FileChooser {
  public:
    virtual ~FileChooser() = default;
    virtual std::optional<std::filesystem::path> chooseOpenFile(
        std::string_view title, std::string_view filter, const std::filesystem::path& folder) = 0;
    virtual std::optional<std::filesystem::path> chooseSaveFile(
        std::string_view title, std::string_view filter, const std::filesystem::path& folder) = 0;
};

}  // namespace vel::platform
