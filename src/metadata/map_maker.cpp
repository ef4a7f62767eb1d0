/*
 * Carries out the map maker's New, Open and Save commands and its row commands on a two-column map
 * grid, returning status text or nothing. New and Open both pass through load, which reads the
 * file as a Velmap grid and shows an error box on failure. Save removes blank rows before writing.
 * The message and file chooser objects are held by reference and must outlive the MapMaker.
 */
#include "metadata/map_maker.h"

#include <algorithm>

#include "metadata/grid_file.h"

namespace fs = std::filesystem;

namespace vel::metadata {

using platform::MessageButtons;
using platform::MessageKind;

MapMaker::MapMaker(fs::path programFolder, platform::UserMessages& messages,
                   platform::FileChooser& files)
    : programFolder_(std::move(programFolder)), messages_(messages), files_(files) {}

GridTable MapMaker::initialGrid() {
    GridTable grid(kColumns, 5);
    grid.setColumnWidth(0, 71);
    grid.setColumnWidth(1, 522);
    return grid;
}

std::optional<std::string> MapMaker::load(GridTable& grid, const fs::path& path,
                                          std::string status) {
    // Emptied first because loadGrid keeps the text of cells the file does not mention, so no text
    // from the previous map survives.
    grid.clearCells();
    try {
        loadGrid(grid, path, GridFlavor::Velmap, true);
    } catch (const std::exception&) {  // unreadable or damaged: the grid stays empty
        messages_.show(MessageKind::Error, "Error Loading Profile", MessageButtons::Ok);
        return std::nullopt;
    }
    return status;
}

std::optional<std::string> MapMaker::newMap(GridTable& grid) {
    return load(grid, schemasFolder() / "new", "Opened new profile for editing");
}

std::optional<std::string> MapMaker::openMap(GridTable& grid) {
    const auto path = files_.chooseOpenFile("", kFilter, schemasFolder());
    if (!path) {
        return std::nullopt;
    }
    return load(grid, *path, "Opened " + path->string());
}

void MapMaker::dropBlankRows(GridTable& grid) {
    // Only rows()-2 rows are tested, starting at row 1; after a removal, row stays put because the
    // next row has moved up. For example, 5 rows with rows 1 and 2 blank: both are removed, old
    // row 3 is kept, and 3 rows remain.
    const int examined = grid.rows() - 2;
    int row = 1;
    for (int i = 0; i < examined; ++i) {
        if (grid.rowIsBlank(row)) {
            grid.removeRow(row);
        } else {
            ++row;
        }
    }
}

std::optional<std::string> MapMaker::saveMap(GridTable& grid) {
    if (grid.rows() <= 1) {
        return std::nullopt;
    }
    const auto path = files_.chooseSaveFile("Save map", kFilter, schemasFolder());
    if (!path) {
        return std::nullopt;
    }
    dropBlankRows(grid);
    try {
        saveGrid(grid, *path, GridFlavor::Velmap);
    } catch (const std::exception&) {
        messages_.show(MessageKind::Error, "Error Saving profile: " + path->string(),
                       MessageButtons::Ok);
        return std::nullopt;
    }
    messages_.show(MessageKind::Information, "Profile: " + path->string() + " saved successfully",
                   MessageButtons::Ok);
    return "Saved " + path->string();
}

void MapMaker::addRow(GridTable& grid, int currentRow) {
    // Clamped to 0..rows(): a negative current row inserts at row 0, above the header, and a row
    // past the end appends.
    grid.insertRow(std::clamp(currentRow, 0, grid.rows()));
}

void MapMaker::deleteRow(GridTable& grid, int currentRow) {
    if (grid.rows() > 1 && currentRow >= 0 && currentRow < grid.rows()) {
        grid.removeRow(currentRow);
    }
}

}  // namespace vel::metadata
