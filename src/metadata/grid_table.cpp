/*
 * Keeps the grid as a vector of rows, each a vector of column texts, plus one width per column.
 * The counts columns_ and rows_ are set by resize and adjusted by insertRow and removeRow. Cell
 * and width access goes through at(), so an index outside the grid throws std::out_of_range.
 */
#include "metadata/grid_table.h"

#include <stdexcept>

#include "engine/text_util.h"

namespace vel::metadata {

namespace {
constexpr int kDefaultColumnWidth = 64;
}  // namespace

void GridTable::resize(int columns, int rows) {
    columns_ = std::max(columns, 0);
    rows_ = std::max(rows, 0);
    // Rows are resized first so that new rows come in empty. Every row, old or new, is then
    // brought to the column count; new columns get width 64 and existing widths stay.
    cells_.resize(static_cast<std::size_t>(rows_));
    for (auto& row : cells_) {
        row.resize(static_cast<std::size_t>(columns_));
    }
    widths_.resize(static_cast<std::size_t>(columns_), kDefaultColumnWidth);
}

const std::string& GridTable::cell(int column, int row) const {
    return cells_.at(static_cast<std::size_t>(row)).at(static_cast<std::size_t>(column));
}

void GridTable::setCell(int column, int row, std::string text) {
    cells_.at(static_cast<std::size_t>(row)).at(static_cast<std::size_t>(column)) = std::move(text);
}

int GridTable::columnWidth(int column) const {
    return widths_.at(static_cast<std::size_t>(column));
}

void GridTable::setColumnWidth(int column, int width) {
    widths_.at(static_cast<std::size_t>(column)) = width;
}

void GridTable::clearCells() {
    for (auto& row : cells_) {
        for (auto& text : row) {
            text.clear();
        }
    }
}

void GridTable::insertRow(int at) {
    // The new row gets columns_ empty cells, so the table stays rectangular.
    cells_.insert(cells_.begin() + at,
                  std::vector<std::string>(static_cast<std::size_t>(columns_)));
    ++rows_;
}

void GridTable::removeRow(int at) {
    cells_.erase(cells_.begin() + at);
    --rows_;
}

bool GridTable::rowIsBlank(int row) const {
    for (const std::string& text : cells_.at(static_cast<std::size_t>(row))) {
        if (!engine::trimView(text).empty()) {
            return false;
        }
    }
    return true;
}

}  // namespace vel::metadata
