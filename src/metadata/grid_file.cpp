/*
 * Reads and writes a line-based grid text format. Its first line is "columns,rows", then come "cw
 * N,width" lines for column widths and "column,row,text" lines for cells. Flavors differ in how
 * line breaks in cells are stored. Velmap always maps CR to tab and LF to backspace, while the
 * others do so on writing only when a cell holds a break, and on reading only when it holds a
 * backspace. loadGrid reads a bounded file and passes it to loadGridText, which sizes the grid and
 * places each cell. saveGrid writes gridFileText through a replacing output file and commits it
 * only after the write.
 */
#include "metadata/grid_file.h"

#include <charconv>

#include "engine/errors.h"
#include "engine/file_io.h"
#include "engine/text_util.h"

namespace vel::metadata {

namespace {

// A decimal integer, or 0 for anything that is not one.
int readNumber(std::string_view text) {
    // from_chars takes no plus sign, so one is skipped first. "+12" gives 12, "-3" gives -3, while
    // "", "+", "12x" and out-of-range numbers give 0.
    int value = 0;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (first != last && *first == '+') {
        ++first;
    }
    const auto [end, error] = std::from_chars(first, last, value);
    return error == std::errc() && end == last && first != last ? value : 0;
}

std::string replaceChars(std::string text, char from, char to) {
    for (char& c : text) {
        if (c == from) {
            c = to;
        }
    }
    return text;
}

std::string decodeCell(std::string text, GridFlavor flavor, bool multiLine) {
    // Reverses encodeCell: tab back to CR, backspace back to LF. In Velmap every tab in a cell
    // becomes CR.
    if (flavor == GridFlavor::Velmap || text.find('\b') != std::string::npos) {
        text = replaceChars(replaceChars(std::move(text), '\t', '\r'), '\b', '\n');
    }
    // A single-line cell, and every SearchProfile cell, keeps text only up to its first CR:
    // "a\r\nb" becomes "a".
    if (!multiLine || flavor == GridFlavor::SearchProfile) {
        const std::size_t cr = text.find('\r');
        if (cr != std::string::npos) {
            text.erase(cr);
        }
    }
    return text;
}

std::string encodeCell(const std::string& text, GridFlavor flavor) {
    // Any line break is encoded, a lone LF too: written raw it would split the cell's line.
    if (flavor == GridFlavor::Velmap || text.find_first_of("\r\n") != std::string::npos) {
        // "a\r\nb" becomes "a\t\bb", which holds no raw line break.
        return replaceChars(replaceChars(text, '\r', '\t'), '\n', '\b');
    }
    return text;
}

}  // namespace

void loadGridText(GridTable& grid, std::string_view text, GridFlavor flavor, bool multiLine,
                  const std::string& path) {
    const std::vector<std::string> lines = engine::splitLines(engine::decodeFileText(text));
    if (lines.empty()) {
        if (flavor == GridFlavor::SearchProfile) {
            throw GridFileError("File contains no data or corrupt file " + path);
        }
        return;
    }
    // An empty first line leaves the grid's size as it is.
    if (!lines[0].empty()) {
        const std::string_view size = lines[0];
        const std::size_t comma = size.find(',');
        const int columns = readNumber(size.substr(0, comma));
        // Without a comma the row count reads as 0, which std::max below raises to 1.
        const int rows = comma == std::string_view::npos ? 0 : readNumber(size.substr(comma + 1));
        if (flavor == GridFlavor::SearchProfile && (columns <= 0 || rows <= 0)) {
            throw GridFileError("File contains no data or corrupt file " + path);
        }
        // A size no grid window could show is a damaged file, not a reason to exhaust memory.
        if (static_cast<long long>(std::max(columns, 1)) * std::max(rows, 1) > kMaxGridCells) {
            throw GridFileError("File contains no data or corrupt file " + path);
        }
        grid.resize(std::max(columns, 1), std::max(rows, 1));
    }
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        const std::size_t first = line.find(',');
        // The column index is read from offset 3, after "cw ". A width line is applied only when
        // its column lies inside the grid as sized so far.
        if (engine::startsWith(line, "cw")) {
            std::string_view index = line.size() > 3 ? line.substr(3) : std::string_view();
            index = index.substr(0, index.find(','));
            const int column = readNumber(index);
            if (first != std::string_view::npos && column >= 0 && column < grid.columns()) {
                grid.setColumnWidth(column, readNumber(line.substr(first + 1)));
            }
            continue;
        }
        if (line.empty()) {
            continue;
        }
        const std::size_t second =
            first == std::string_view::npos ? std::string_view::npos : line.find(',', first + 1);
        // "2,5,hello" sets column 2 of row 5 to "hello". Everything after the second comma is the
        // text, commas included. Cells outside the grid are ignored.
        const int column = readNumber(line.substr(0, first));
        const int row = first == std::string_view::npos
                            ? 0
                            : readNumber(line.substr(first + 1, second == std::string_view::npos
                                                                    ? std::string_view::npos
                                                                    : second - first - 1));
        if (column < 0 || column >= grid.columns() || row < 0 || row >= grid.rows()) {
            continue;
        }
        const std::string cellText =
            second == std::string_view::npos ? std::string() : std::string(line.substr(second + 1));
        grid.setCell(column, row, decodeCell(cellText, flavor, multiLine));
    }
}

void loadGrid(GridTable& grid, const std::filesystem::path& path, GridFlavor flavor,
              bool multiLine) {
    // Grid files hold a few pages of text; one that runs on (a device, a damaged file) is refused
    // rather than read into memory whole.
    constexpr std::size_t kLargestGridFile = 64 * 1024 * 1024;
    std::string bytes;
    try {
        engine::InputFile in(path);
        std::string chunk(engine::kIoBufferSize, '\0');
        for (std::size_t n;
             bytes.size() <= kLargestGridFile && (n = in.read(chunk.data(), chunk.size())) > 0;) {
            bytes.append(chunk.data(), n);
        }
    } catch (const engine::IoError&) {
        // Any IoError while opening or reading becomes a GridFileError, worded by flavor.
        throw GridFileError(flavor == GridFlavor::Velmap ? "File " + path.string() + " not found"
                                                         : "Cannot open file " + path.string());
    }
    if (bytes.size() > kLargestGridFile) {
        throw GridFileError("File contains no data or corrupt file " + path.string());
    }
    loadGridText(grid, bytes, flavor, multiLine, path.string());
}

std::string gridFileText(const GridTable& grid, GridFlavor flavor) {
    // Writes CR LF line ends, a width line for every column, and a line only for each non-empty
    // cell.
    std::string text = std::to_string(grid.columns()) + "," + std::to_string(grid.rows()) + "\r\n";
    for (int c = 0; c < grid.columns(); ++c) {
        text += "cw " + std::to_string(c) + "," + std::to_string(grid.columnWidth(c)) + "\r\n";
    }
    for (int r = 0; r < grid.rows(); ++r) {
        for (int c = 0; c < grid.columns(); ++c) {
            const std::string& cell = grid.cell(c, r);
            if (!cell.empty()) {
                text += std::to_string(c) + "," + std::to_string(r) + "," +
                        encodeCell(cell, flavor) + "\r\n";
            }
        }
    }
    return text;
}

void saveGrid(const GridTable& grid, const std::filesystem::path& path, GridFlavor flavor) {
    try {
        engine::ReplacingOutputFile out(path);
        out.file().write(gridFileText(grid, flavor));
        // Commit runs only after the whole text has been written, so a failed write throws before
        // it.
        out.commit();
    } catch (const engine::IoError& e) {
        throw GridFileError(flavor == GridFlavor::Velmap ? std::string(e.what())
                                                         : "Cannot create " + path.string());
    }
}

}  // namespace vel::metadata
