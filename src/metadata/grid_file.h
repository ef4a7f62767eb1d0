#pragma once

#include <filesystem>
#include <string>

#include "engine/errors.h"
#include "metadata/grid_table.h"

namespace vel::metadata {

// The programs read and write the one grid file format with small differences.
enum class GridFlavor {
    Velpack,        // encodes only cells holding a line break; decodes cells holding a BS
    Velmap,         // encodes and decodes every cell
    SearchProfile,  // as Velpack, single-line cells, and a size line of zero is an error
};

// A grid file could not be read or written; the text is the program's own message.
class GridFileError : public engine::VelError {
  public:
    using engine::VelError::VelError;
};

// Grid files declaring more cells than this are taken as damaged.
inline constexpr long long kMaxGridCells = 1 << 20;

// Reads a grid file into `grid` without emptying it first: the size line sets the size,
// cells the file does not mention keep their text. Single-line grids keep only the first line
// of a cell. Throws GridFileError.
void loadGrid(GridTable& grid, const std::filesystem::path& path, GridFlavor flavor,
              bool multiLine);
// The same from text already in memory (the fuzzer's and the tests' entry).
void loadGridText(GridTable& grid, std::string_view text, GridFlavor flavor, bool multiLine,
                  const std::string& path = {});

// Writes the grid file: size line, one width line per column, one line per non-empty cell,
// each ended by CR LF. Throws GridFileError.
void saveGrid(const GridTable& grid, const std::filesystem::path& path, GridFlavor flavor);
std::string gridFileText(const GridTable& grid, GridFlavor flavor);

}  // namespace vel::metadata
