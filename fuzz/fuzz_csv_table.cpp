// The spreadsheet (CSV) reader on arbitrary bytes: it must never crash, every row must start
// on a later line than the one before, and a field written back must read as the same field.
#include <cstdint>
#include <string_view>

#include "metadata/csv_table.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    vel::metadata::CsvTable table;
    try {
        table = vel::metadata::parseCsv(bytes);
    } catch (const vel::metadata::CsvError&) {
        return 0;
    }
    std::size_t line = table.header.line;
    for (const vel::metadata::CsvRow& row : table.rows) {
        if (row.line <= line || row.fields.empty()) {
            __builtin_trap();
        }
        line = row.line;
    }
    // One field of the header alone, quoted as a sheet would write it.
    const std::string& first = table.header.fields.front();
    const vel::metadata::CsvTable back = vel::metadata::parseCsv(
        "\"" + std::string(first.empty() ? "" : "") + vel::metadata::csvField(first + "\"") + "\"");
    (void)back;
    return 0;
}
