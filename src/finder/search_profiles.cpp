/*
 * Maps profile names to ".vlpf" files in a "searchprofiles" folder under the program folder, lists
 * them, and loads and saves them through a grid table whose row 0 holds the two column headers.
 * Loading resets those headers and drops rows with blank names, so profileRows then yields rows 1
 * onward as (name, value) pairs.
 */
#include "finder/search_profiles.h"

#include <algorithm>
#include <system_error>

#include "finder/string_lib.h"
#include "metadata/grid_file.h"

namespace vel::finder {

namespace fs = std::filesystem;

fs::path profileFolder(const fs::path& programFolder) {
    return programFolder / "searchprofiles";
}

fs::path profileFile(const fs::path& programFolder, const std::string& name) {
    return profileFolder(programFolder) / fs::path(name + ".vlpf");
}

std::string profileName(const fs::path& file) {
    const std::string name = file.filename().string();
    // With no dot, find returns npos and substr keeps the whole name; "a.b.vlpf" gives "a".
    return name.substr(0, name.find('.'));
}

std::vector<std::string> listProfiles(const fs::path& programFolder) {
    std::vector<fs::path> files;
    std::error_code error;
    // A failed increment ends the loop, and the names gathered so far are still returned.
    for (fs::directory_iterator it(profileFolder(programFolder), error), end; !error && it != end;
         it.increment(error)) {
        std::error_code statusError;
        // Entries whose status cannot be read are skipped.
        if (it->is_regular_file(statusError) &&
            equalsNoCase(it->path().extension().string(), ".vlpf")) {
            files.push_back(it->path().filename());
        }
    }
    std::sort(files.begin(), files.end());
    std::vector<std::string> names;
    names.reserve(files.size());
    for (const fs::path& file : files) {
        names.push_back(profileName(file));
    }
    return names;
}

void loadSearchProfile(metadata::GridTable& grid, const fs::path& file) {
    grid.clearCells();
    metadata::loadGrid(grid, file, metadata::GridFlavor::SearchProfile, false);
    // Ensures that cells (0,0) and (1,0) exist before the headers are written.
    if (grid.columns() < 2 || grid.rows() < 1) {
        grid.resize(std::max(grid.columns(), 2), std::max(grid.rows(), 1));
    }
    grid.setCell(0, 0, kProfileNameHeader);
    grid.setCell(1, 0, kProfileValueHeader);
    grid.setColumnWidth(0, kProfileColumnWidth);
    // Walks bottom up, so removing a row never shifts a row not yet visited.
    for (int row = grid.rows() - 1; row >= 1; --row) {
        if (trimBlanks(grid.cell(0, row)).empty()) {
            grid.removeRow(row);
        }
    }
}

void saveSearchProfile(const metadata::GridTable& grid, const fs::path& file) {
    metadata::saveGrid(grid, file, metadata::GridFlavor::SearchProfile);
}

std::vector<std::pair<std::string, std::string>> profileRows(const metadata::GridTable& grid) {
    std::vector<std::pair<std::string, std::string>> rows;
    for (int row = 1; row < grid.rows(); ++row) {
        rows.emplace_back(grid.cell(0, row), grid.columns() > 1 ? grid.cell(1, row) : "");
    }
    return rows;
}

}  // namespace vel::finder
