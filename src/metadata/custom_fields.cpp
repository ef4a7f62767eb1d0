/*
 * Runs the schema editor's commands on a GridTable. It sets up the three-column header, creates,
 * opens, saves and saves .sbf files under a new name through the grid file format, and reads and
 * writes per-field lookup data files. current_ names the file that save writes. open clears it
 * first, and newSchema and saveAs set it, so save refuses until one of these has named a file.
 * Failures from the file code become messages to the user and a false return.
 */
#include "metadata/custom_fields.h"

#include "metadata/grid_file.h"
#include "metadata/line_list.h"
#include "metadata/package_metadata.h"

namespace fs = std::filesystem;

namespace vel::metadata {

using platform::MessageButtons;
using platform::MessageKind;

namespace {

void setHeader(GridTable& grid) {
    // Widens the grid to three columns, with at least one row, only when it is narrower. A wider
    // grid is never shrunk.
    if (grid.columns() < 3) {
        grid.resize(3, std::max(grid.rows(), 1));
    }
    grid.setCell(0, 0, "Name");
    grid.setCell(1, 0, "Type");
    grid.setCell(2, 0, "Edit");
}

}  // namespace

CustomFieldEditor::CustomFieldEditor(fs::path programFolder, platform::UserMessages& messages,
                                     platform::FileChooser& files)
    : programFolder_(std::move(programFolder)), messages_(messages), files_(files) {}

GridTable CustomFieldEditor::initialGrid() {
    // Three by three: a header and two empty rows. The widths are in whatever unit GridTable uses.
    GridTable grid(3, 3);
    grid.setColumnWidth(0, 240);
    grid.setColumnWidth(1, 138);
    grid.setColumnWidth(2, 33);
    setHeader(grid);
    return grid;
}

void CustomFieldEditor::newSchema(GridTable& grid) {
    // Only the path is set: nothing is written until save.
    current_ = programFolder_ / "schemas" / "new.sbf";
    grid.clearCells();
    setHeader(grid);
}

bool CustomFieldEditor::open(GridTable& grid) {
    // Cleared before the dialog, so cancelling leaves save with no file to write.
    current_.clear();
    const std::optional<fs::path> chosen =
        files_.chooseOpenFile("Open Schema", kFilter, programFolder_ / "schemas");
    if (!chosen) {
        return false;
    }
    // Loads into a copy with every row below the header emptied. A failed load then leaves the
    // caller's grid untouched, and a successful one keeps no old cells that the file does not set.
    GridTable loaded = grid;
    for (int row = 1; row < loaded.rows(); ++row) {
        for (int column = 0; column < loaded.columns(); ++column) {
            loaded.setCell(column, row, {});
        }
    }
    current_ = *chosen;
    try {
        // Velpack flavor with single-line cells: loading keeps each cell only up to its first CR.
        loadGrid(loaded, *chosen, GridFlavor::Velpack, false);
    } catch (const GridFileError&) {
        messages_.show(MessageKind::Error, "Error Opening Schema File", MessageButtons::Ok);
        return false;
    }
    grid = std::move(loaded);
    return true;
}

bool CustomFieldEditor::save(const GridTable& grid) {
    if (current_.empty()) {
        messages_.show(MessageKind::Error,
                       "You must open a file or create a new file to save a file",
                       MessageButtons::Ok);
        return false;
    }
    try {
        saveGrid(grid, current_, GridFlavor::Velpack);
    } catch (const GridFileError&) {
        messages_.show(MessageKind::Error, "Error Saving Schema File", MessageButtons::Ok);
        return false;
    }
    messages_.show(MessageKind::Information, current_.string() + " Saved Successfully",
                   MessageButtons::Ok);
    return true;
}

bool CustomFieldEditor::saveAs(const GridTable& grid) {
    const std::optional<fs::path> chosen =
        files_.chooseSaveFile("Save As", kFilter, programFolder_ / "schemas");
    if (!chosen) {
        return false;
    }
    // Any extension is replaced with .sbf: "list.txt" becomes "list.sbf", and a name without one
    // gains it.
    current_ = fs::path(*chosen).replace_extension(".sbf");
    try {
        saveGrid(grid, current_, GridFlavor::Velpack);
    } catch (const GridFileError&) {
        messages_.show(MessageKind::Error, current_.string() + " Error Saving File",
                       MessageButtons::Ok);
        return false;
    }
    messages_.show(MessageKind::Information, current_.string() + " Saved Successfully",
                   MessageButtons::Ok);
    return true;
}

std::optional<fs::path> CustomFieldEditor::lookupDataPath(const std::string& fieldName) {
    // An empty string from checkSafeName means the name is accepted. Otherwise the string is the
    // reason shown to the user.
    if (const std::string why = checkSafeName(fieldName, "field"); !why.empty()) {
        messages_.show(MessageKind::Error, why, MessageButtons::Ok);
        return std::nullopt;
    }
    return programFolder_ / "data" / (fieldName + ".dat");
}

std::vector<std::string> CustomFieldEditor::loadLookupData(const fs::path& path) {
    std::error_code ec;
    // A missing or non-regular file gives an empty list, as does any exception while reading.
    if (!fs::is_regular_file(path, ec)) {
        return {};
    }
    try {
        return loadLines(path);
    } catch (const std::exception&) {
        return {};
    }
}

bool CustomFieldEditor::saveLookupData(const std::vector<std::string>& lines,
                                       const fs::path& path) {
    try {
        saveLines(lines, path);
    } catch (const std::exception&) {
        // Any exception from saveLines is reported with the path and a false return.
        messages_.show(MessageKind::Error, "An Error Occurred Loading Saving: " + path.string(),
                       MessageButtons::Ok);
        return false;
    }
    messages_.show(MessageKind::Information, path.string() + " Saved Successfully",
                   MessageButtons::Ok);
    return true;
}

}  // namespace vel::metadata
