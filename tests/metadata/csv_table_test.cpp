/*
 * Checks parseCsv on text as spreadsheet programs save it: the delimiter found from the header, a
 * byte order mark, LF, CR LF and lone CR line ends, quoted fields, and single-byte text converted
 * to UTF-8. It also checks the line each row starts on, errors that carry a line number, fields
 * built by csvField that parse back unchanged, and readCsvFile refusing anything but a regular
 * file.
 */
#include "metadata/csv_table.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace vel::metadata {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// The header becomes row 0 of the result, so each case compares the whole table, header included.
Rows allRows(const CsvTable& table) {
    Rows rows{table.header.fields};
    for (const CsvRow& row : table.rows) {
        rows.push_back(row.fields);
    }
    return rows;
}

struct ParseCase {
    const char* name;
    std::string text;
    char delimiter;
    Rows rows;
};

// The semicolon case holds a comma in its data, yet the semicolon is chosen, and the quoted-header
// case shows that delimiters inside quotes are not counted. Blank lines are dropped, but a line of
// just "," gives two empty fields.
TEST(CsvTable, ReadsWhatSpreadsheetProgramsWrite) {
    const ParseCase cases[] = {
        {"comma, LF", "file,title\na.txt,One\n", ',', {{"file", "title"}, {"a.txt", "One"}}},
        {"semicolon, CR LF, BOM",
         "\xEF\xBB\xBF"
         "file;title\r\na.txt;One, two\r\n",
         ';',
         {{"file", "title"}, {"a.txt", "One, two"}}},
        {"tab, no line end at the end",
         "file\ttitle\ta\nb.txt\tT\tx",
         '\t',
         {{"file", "title", "a"}, {"b.txt", "T", "x"}}},
        {"quoted line breaks and doubled quotes",
         "file,title\r\na.txt,\"He said \"\"hi\"\"\r\nthen left\"\r\nb.txt,\"x,y\"\r\n",
         ',',
         {{"file", "title"}, {"a.txt", "He said \"hi\"\nthen left"}, {"b.txt", "x,y"}}},
        {"a delimiter inside a quoted header does not count",
         "\"a;b;c\",d\nx,y\n",
         ',',
         {{"a;b;c", "d"}, {"x", "y"}}},
        {"blank lines skipped, empty fields kept",
         "file,title\n\na.txt,\n\r\n,\n",
         ',',
         {{"file", "title"}, {"a.txt", ""}, {"", ""}}},
        {"lone CR line ends", "file,t\ra,1\rb,2", ',', {{"file", "t"}, {"a", "1"}, {"b", "2"}}},
        {"windows-1252 bytes",
         "file;titre\na.txt;caf\xE9 \x80\n",
         ';',
         {{"file", "titre"}, {"a.txt", "caf\xC3\xA9 \xE2\x82\xAC"}}},
        {"empty quoted field", "a,\"\",b\n", ',', {{"a", "", "b"}}},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        const CsvTable table = parseCsv(c.text);
        EXPECT_EQ(table.delimiter, c.delimiter);
        EXPECT_EQ(allRows(table), c.rows);
    }
}

TEST(CsvTable, RecordsEncodingAndLineOfEachRow) {
    const CsvTable table = parseCsv(
        "\xEF\xBB\xBF"
        "f;t\r\na;\"1\r\n2\r\n3\"\r\n\r\nb;x\r\n");
    EXPECT_TRUE(table.byteOrderMark);
    EXPECT_FALSE(table.singleByteText);
    ASSERT_EQ(table.rows.size(), 2u);
    EXPECT_EQ(table.rows[0].line, 2u);
    EXPECT_EQ(table.rows[1].line, 6u);  // after the three lines of the quoted field and a blank
    EXPECT_TRUE(parseCsv("a\n\xE9\n").singleByteText);
}

// An unclosed quote is reported on the line where its field began, and text after a closing quote
// on the line where that happens; the message holds "Line N".
TEST(CsvTable, RefusesBrokenQuotingWithTheLine) {
    const struct {
        std::string text;
        std::size_t line;
    } cases[] = {
        {"f,t\na,\"open\nstill open\n", 2},
        {"f,t\na,b\nc,\"closed\"then\n", 3},
    };
    for (const auto& c : cases) {
        try {
            parseCsv(c.text);
            // ADD_FAILURE, unlike FAIL, lets the remaining cases still run.
            ADD_FAILURE() << c.text;
        } catch (const CsvError& e) {
            EXPECT_EQ(e.line(), c.line) << e.what();
            EXPECT_NE(std::string(e.what()).find("Line " + std::to_string(c.line)),
                      std::string::npos);
        }
    }
}

// The values are joined as a single line, so they come back as the header; commas, quotes, a line
// break and an empty value each round-trip through csvField.
TEST(CsvTable, FieldsWrittenBackReadTheSame) {
    const std::vector<std::string> values = {"plain", "a,b", "say \"x\"", "two\nlines", ""};
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i) {
        text += (i ? "," : "") + csvField(values[i]);
    }
    EXPECT_EQ(parseCsv(text).header.fields, values);
}

// A folder and a missing path both throw engine::IoError instead of parsing as empty.
TEST(CsvTable, ReadsOnlyRegularFiles) {
    test::TempDir dir;
    EXPECT_EQ(readCsvFile(dir.write("s.csv", "f\na\n")).rows.size(), 1u);
    EXPECT_THROW(readCsvFile(dir.path()), engine::IoError);
    EXPECT_THROW(readCsvFile(dir / "none.csv"), engine::IoError);
}

}  // namespace
}  // namespace vel::metadata
