#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace vel::platform {

// File dialogs as the core asks for them. Filters use the "Description|*.ext|..." form; every
// call returns nothing when the user cancels.
class FileChooser {
  public:
    virtual ~FileChooser() = default;
    virtual std::optional<std::filesystem::path> chooseOpenFile(
        std::string_view title, std::string_view filter, const std::filesystem::path& folder) = 0;
    // Several existing files at once; by default the single-file dialog's choice.
    virtual std::vector<std::filesystem::path> chooseOpenFiles(
        std::string_view title, std::string_view filter, const std::filesystem::path& folder) {
        std::vector<std::filesystem::path> chosen;
        if (auto one = chooseOpenFile(title, filter, folder)) {
            chosen.push_back(std::move(*one));
        }
        return chosen;
    }
    virtual std::optional<std::filesystem::path> chooseSaveFile(
        std::string_view title, std::string_view filter, const std::filesystem::path& folder) = 0;
};

}  // namespace vel::platform
