#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "metadata/grid_table.h"
#include "platform/file_chooser.h"
#include "platform/user_messages.h"

namespace vel::metadata {

// The Custom Field Editor's commands on its field grid (Name, Type, Edit) and the lookup data
// files its rows open. Messages go to the user as the windows show them.
class CustomFieldEditor {
  public:
    static constexpr const char* kFilter = "Schema File|*.sbf|All Files|*.*";

    CustomFieldEditor(std::filesystem::path programFolder, platform::UserMessages& messages,
                      platform::FileChooser& files);

    // A header row and two empty rows.
    static GridTable initialGrid();

    const std::filesystem::path& currentFile() const { return current_; }

    // Empties every cell (the row count stays) and names the file schemas/new.sbf.
    void newSchema(GridTable& grid);
    // False when nothing was loaded (cancelled, or the file could not be read).
    bool open(GridTable& grid);
    bool save(const GridTable& grid);
    bool saveAs(const GridTable& grid);

    // The lookup data file of a row's field name (data/<name>.dat), or nothing with a message
    // when the name would leave the data folder.
    std::optional<std::filesystem::path> lookupDataPath(const std::string& fieldName);
    // The file's lines, or none when it does not exist.
    static std::vector<std::string> loadLookupData(const std::filesystem::path& path);
    bool saveLookupData(const std::vector<std::string>& lines, const std::filesystem::path& path);

  private:
    std::filesystem::path programFolder_;
    platform::UserMessages& messages_;
    platform::FileChooser& files_;
    std::filesystem::path current_;
};

}  // namespace vel::metadata
