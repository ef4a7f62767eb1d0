/*
 * Parses delimited spreadsheet text into a header row and records, reads it from a regular file
 * under a size limit, and quotes one field for writing. parseCsv strips a byte order mark and
 * falls back to the engine's decoding when the bytes are not valid UTF-8. It then picks the
 * delimiter from the first line and scans byte by byte, growing the last field of the current row.
 * endRow moves each finished row into the header (the first one) or into the records, then starts
 * a fresh row. The line counter advances on every line end, those inside quoted fields too, so
 * rows and errors carry physical line numbers.
 */
#include "metadata/csv_table.h"

#include <sys/stat.h>

#include <array>

#include "engine/file_io.h"
#include "engine/text_util.h"

namespace fs = std::filesystem;

namespace vel::metadata {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Takes each sequence's length from its lead byte and requires every following byte to be of the
// form 10xxxxxx. C0, C1 and F5 up are never accepted as lead bytes.
bool isUtf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        const std::size_t length = lead < 0x80    ? 1
                                   : lead >= 0xF5 ? 0
                                   : lead >= 0xF0 ? 4
                                   : lead >= 0xE0 ? 3
                                   : lead >= 0xC2 ? 2
                                                  : 0;
        // A sequence cut short by the end of the text also fails.
        if (length == 0 || at + length > text.size()) {
            return false;
        }
        for (std::size_t i = 1; i < length; ++i) {
            if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) {
                return false;
            }
        }
        at += length;
    }
    return true;
}

// The separator the header row uses: the most frequent of tab, semicolon and comma outside
// quotes (a sheet saved where the comma is the decimal mark uses semicolons; a header holds no
// decimals, so the count there is not misled by the data). A header of one column: comma.
char detectDelimiter(std::string_view text) {
    std::array<std::size_t, 3> counts{};
    constexpr std::array<char, 3> kCandidates = {'\t', ';', ','};
    bool quoted = false;
    for (const char c : text) {
        if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && (c == '\n' || c == '\r')) {
            break;
        } else if (!quoted) {
            for (std::size_t i = 0; i < kCandidates.size(); ++i) {
                counts[i] += c == kCandidates[i] ? 1 : 0;
            }
        }
    }
    // Starts at comma and moves only on a strictly larger count. A tie with comma keeps comma, and
    // a tie between tab and semicolon keeps tab: "a;b,c" counts one each and gives comma.
    std::size_t best = 2;
    for (std::size_t i = 0; i < kCandidates.size(); ++i) {
        if (counts[i] > counts[best]) {
            best = i;
        }
    }
    return kCandidates[best];
}

bool blankRow(const CsvRow& row) {
    // An empty line leaves exactly one empty field. A line of bare delimiters such as ",," has
    // three empty fields and is kept.
    return row.fields.size() == 1 && row.fields[0].empty();
}

}  // namespace

CsvTable parseCsv(std::string_view bytes) {
    CsvTable table;
    // The mark is noted in the table and removed before the UTF-8 check and delimiter detection
    // see the bytes.
    if (bytes.starts_with(kByteOrderMark)) {
        table.byteOrderMark = true;
        bytes.remove_prefix(kByteOrderMark.size());
    }
    std::string decoded;
    if (!isUtf8(bytes)) {
        table.singleByteText = true;
        // `bytes` now views `decoded`, which lives until the function returns, so the rest of the
        // parse reads the decoded text.
        decoded = engine::decodeFileText(bytes);
        bytes = decoded;
    }
    table.delimiter = detectDelimiter(bytes);
    const char delimiter = table.delimiter;

    std::size_t line = 1;
    CsvRow row;
    row.line = 1;
    // Every row starts with one empty field, so row.fields.back() is always valid. An empty line
    // then becomes the one-empty-field row that blankRow recognises.
    row.fields.emplace_back();
    bool headerDone = false;
    const auto endRow = [&](std::size_t nextLine) {
        if (!headerDone) {
            // The first row always becomes the header, even when it is blank.
            table.header = std::move(row);
            headerDone = true;
        } else if (!blankRow(row)) {
            table.rows.push_back(std::move(row));
        }
        // The moved-from row is reset in full before reuse.
        row = CsvRow{};
        row.line = nextLine;
        row.fields.emplace_back();
    };
    // A line end at `at`: its length (CR LF is one), or 0.
    const auto lineEnd = [&](std::size_t at) -> std::size_t {
        if (bytes[at] == '\n') {
            return 1;
        }
        if (bytes[at] == '\r') {
            // CR LF counts as one line end and a lone CR as another, so each form advances the
            // line counter once.
            return at + 1 < bytes.size() && bytes[at + 1] == '\n' ? 2 : 1;
        }
        return 0;
    };
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::string& field = row.fields.back();
        const char c = bytes[at];
        // A quote opens a quoted field only at the start of a field. In ab"c the quote is kept as
        // a plain character.
        if (c == '"' && field.empty()) {
            // A quoted field, to its closing quote.
            const std::size_t opened = line;
            ++at;
            for (;;) {
                if (at >= bytes.size()) {
                    throw CsvError(opened,
                                   "a quoted field is not closed before the end of the "
                                   "file.");
                }
                if (bytes[at] == '"') {
                    if (at + 1 < bytes.size() && bytes[at + 1] == '"') {
                        field += '"';
                        at += 2;
                        continue;
                    }
                    ++at;
                    break;
                }
                // Any line break inside quotes, CR, LF or CR LF, is stored as a single LF.
                if (const std::size_t end = lineEnd(at)) {
                    field += '\n';
                    at += end;
                    ++line;
                    continue;
                }
                field += bytes[at++];
            }
            // After the closing quote only a delimiter, a line end or the end of the text may
            // follow: "ab"x fails. The field number is the 1-based count of fields in the row so
            // far.
            if (at < bytes.size() && bytes[at] != delimiter && lineEnd(at) == 0) {
                throw CsvError(line, "field " + std::to_string(row.fields.size()) +
                                         " has text after its closing quote.");
            }
            continue;
        }
        if (c == delimiter) {
            row.fields.emplace_back();
            ++at;
            continue;
        }
        if (const std::size_t end = lineEnd(at)) {
            at += end;
            ++line;
            // endRow gets the line already incremented, which is the line the next row starts on.
            endRow(line);
            continue;
        }
        field += c;
        ++at;
    }
    // The final row is kept unless it is blank, as a trailing line end leaves it. With empty input
    // the header still gets set, to one empty field.
    if (!headerDone || !blankRow(row)) {
        endRow(line);
    }
    return table;
}

CsvTable readCsvFile(const fs::path& path) {
    std::error_code ec;
    // Checked by path before opening, then again on the opened descriptor, so the second check is
    // about the file actually read.
    if (!fs::is_regular_file(path, ec)) {
        throw engine::IoError("Cannot read the sheet " + path.string() +
                              ": it is not a regular file.");
    }
    engine::InputFile in(path);
    struct stat info {};
    if (::fstat(in.descriptor(), &info) != 0 || !S_ISREG(info.st_mode)) {
        throw engine::IoError("Cannot read the sheet " + path.string() +
                              ": it is not a regular file.");
    }
    // The limit is in bytes. Shifting it right by 20 gives MiB for the message: 512.
    if (static_cast<std::uint64_t>(info.st_size) > kLargestCsvFile) {
        throw engine::IoError("The sheet " + path.string() + " is larger than " +
                              std::to_string(kLargestCsvFile >> 20) + " MiB.");
    }
    std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
    // The buffer is shrunk to the byte count readFull returns, in case fewer bytes arrive than
    // fstat reported.
    bytes.resize(in.readFull(bytes.data(), bytes.size()));
    return parseCsv(bytes);
}

std::string csvField(std::string_view text, char delimiter) {
    // The search set is the quote, LF, CR and the delimiter. Text with none of them is written as
    // it is.
    if (text.find_first_of(std::string{'"', '\n', '\r', delimiter}) == std::string_view::npos) {
        return std::string(text);
    }
    std::string out = "\"";
    for (const char c : text) {
        out += c;
        // Quotes are doubled inside the quoted form: a"b becomes "a""b".
        if (c == '"') {
            out += '"';
        }
    }
    out += '"';
    return out;
}

}  // namespace vel::metadata
