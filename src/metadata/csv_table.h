#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/errors.h"

namespace vel::metadata {

// A sheet that cannot be read as one table: the message names the line (and, where it helps,
// the column) at fault.
class CsvError : public engine::VelError {
  public:
    CsvError(std::size_t line, const std::string& message)
        : engine::VelError("Line " + std::to_string(line) + ": " + message), line_(line) {}
    std::size_t line() const { return line_; }

  private:
    std::size_t line_;
};

struct CsvRow {
    std::size_t line = 0;  // the line the row starts on, from 1
    std::vector<std::string> fields;
};

// A spreadsheet saved as text: the first row names the columns, every later row that is not
// blank is one record.
struct CsvTable {
    char delimiter = ',';
    bool byteOrderMark = false;
    // Some byte was not UTF-8 and was read as windows-1252.
    bool singleByteText = false;
    CsvRow header;
    std::vector<CsvRow> rows;
};

// The largest sheet read: far beyond any list of files, small enough to hold.
inline constexpr std::uint64_t kLargestCsvFile = 512ull << 20;

// Reads the text of a sheet as common spreadsheet programs write it: UTF-8 with or without a
// byte order mark, any byte that is not UTF-8 taken as windows-1252; fields separated by
// commas, semicolons or tabs (whichever the header row holds most of, outside quotes); a quoted
// field may hold separators, line breaks and doubled quotes; lines end with CR LF, LF or CR.
// A line break inside a quoted field is kept as LF. Throws CsvError.
CsvTable parseCsv(std::string_view bytes);

// The same from a regular file (never a link's target unless named, never a device).
CsvTable readCsvFile(const std::filesystem::path& path);

// One field as a sheet writes it: quoted when it holds a separator, a quote or a line break.
std::string csvField(std::string_view text, char delimiter = ',');

}  // namespace vel::metadata
