// The spreadsheet (CSV) reader on arbitrary bytes: it must never crash, every row must start
// on a later line than the one before, and each header field, quoted as a sheet writes it,
// must read back as the same single field.
#include <cstdint>
#include <string>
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
    for (const std::string& field : table.header.fields) {
        std::string quoted = "\"";
        for (const char c : field) {
            quoted += c;
            if (c == '"') {
                quoted += '"';
            }
        }
        quoted += '"';
        const vel::metadata::CsvTable back = vel::metadata::parseCsv(quoted);
        if (back.header.fields.size() != 1 || back.header.fields[0] != field) {
            __builtin_trap();
        }
    }
    return 0;
}
