#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "metadata/grid_table.h"
#include "platform/file_chooser.h"
#include "platform/user_messages.h"

namespace vel::metadata {

// The map maker's commands on its map grid. Each returns the status bar text to show, or
// nothing when the status stays as it was.
class MapMaker {
  public:
    static constexpr int kColumns = 2;
    static constexpr const char* kFilter = "Velmora Map|*.map";

    MapMaker(std::filesystem::path programFolder, platform::UserMessages& messages,
             platform::FileChooser& files);

    // The grid of a freshly started map maker: a fixed header row and four empty rows.
    static GridTable initialGrid();

    std::optional<std::string> newMap(GridTable& grid);
    std::optional<std::string> openMap(GridTable& grid);
    std::optional<std::string> saveMap(GridTable& grid);
    // Inserts an empty row at the current row; it and the rows below move down.
    void addRow(GridTable& grid, int currentRow);
    // Removes the current row while the grid has more than one row.
    void deleteRow(GridTable& grid, int currentRow);

    // Removes blank rows between the header and the last row, which is always kept.
    static void dropBlankRows(GridTable& grid);

    std::filesystem::path schemasFolder() const { return programFolder_ / "schemas"; }

  private:
    std::optional<std::string> load(GridTable& grid, const std::filesystem::path& path,
                                    std::string status);

    std::filesystem::path programFolder_;
    platform::UserMessages& messages_;
    platform::FileChooser& files_;
};

}  // namespace vel::metadata
