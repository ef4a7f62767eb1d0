#pragma once

#include <string>
#include <vector>

namespace vel::metadata {

// The cells of a rectangular grid whose row 0 is a header row, with its column widths: what a
// grid window shows and what a grid file stores.
class GridTable {
  public:
    GridTable() = default;
    GridTable(int columns, int rows) { resize(columns, rows); }

    int columns() const { return columns_; }
    int rows() const { return rows_; }
    // Changes the size; cells inside both sizes keep their text.
    void resize(int columns, int rows);

    const std::string& cell(int column, int row) const;
    void setCell(int column, int row, std::string text);
    int columnWidth(int column) const;
    void setColumnWidth(int column, int width);

    // Empties every cell; size and widths stay.
    void clearCells();
    void insertRow(int at);
    void removeRow(int at);
    // Every cell of the row is empty after trimming.
    bool rowIsBlank(int row) const;

  private:
    int columns_ = 0;
    int rows_ = 0;
    std::vector<std::vector<std::string>> cells_;  // [row][column]
    std::vector<int> widths_;
};

}  // namespace vel::metadata
