/*
 * Tests matchSheet, which ties rows of a metadata CSV to the batch's files and turns each row into
 * tag/value pairs. It also tests mergeMetadataLines, which joins shared metadata with a row's own
 * values into meta element lines. The files share one fixed list in which two files are both named
 * report.doc, so a bare name can be ambiguous. Problems come back as text with the sheet line, and
 * hasProblem matches them by substring.
 */
#include "packaging/batch_sheet.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace fs = std::filesystem;

namespace vel::packaging {
namespace {

// The two report.doc entries make "report.doc" alone fit two files; the other names are unique.
const std::vector<fs::path> kFiles = {"/data/a/report.doc", "/data/b/report.doc",
                                      "/data/b/notes.txt", "/data/c/photo.jpg"};

// Rows for some of the files only, unless the rules say otherwise.
SheetMetadata match(const std::string& csv, SheetRules rules = {.allowMissingRows = true}) {
    // Missing rows are allowed by default, so a sheet may describe only part of the list.
    return matchSheet(metadata::parseCsv(csv), kFiles, rules);
}

bool hasProblem(const SheetMetadata& sheet, const std::string& text) {
    return std::any_of(sheet.problems.begin(), sheet.problems.end(),
                       [&](const std::string& p) { return p.find(text) != std::string::npos; });
}

// The sheet is semicolon-separated. A file cell may be a full path, a trailing part such as
// "a/report.doc", or a relative form with backslashes. Header names lose spaces and letter case
// ("Date Created" becomes "datecreated"). Empty cells add no pair, and the file column itself
// gives no pair.
TEST(BatchSheet, NamesFilesByPathOrByTheEndOfIt) {
    const SheetMetadata sheet = match(
        "Title;File;Date Created\n"
        "Notes;notes.txt;2020\n"
        "First;a/report.doc;\n"
        "Second;/data/b/report.doc;2021\n"
        "Photo;.\\c\\photo.jpg;\n");
    EXPECT_TRUE(sheet.problems.empty()) << sheet.problems.front();
    EXPECT_EQ(sheet.perFile[0], (MetaPairs{{"title", "First"}}));
    EXPECT_EQ(sheet.perFile[1], (MetaPairs{{"title", "Second"}, {"datecreated", "2021"}}));
    EXPECT_EQ(sheet.perFile[2], (MetaPairs{{"title", "Notes"}, {"datecreated", "2020"}}));
    EXPECT_EQ(sheet.perFile[3], (MetaPairs{{"title", "Photo"}}));
    EXPECT_EQ(sheet.rowLine, (std::vector<std::size_t>{3, 4, 2, 5}));
}

TEST(BatchSheet, ReportsEveryFaultWithItsLine) {
    const struct {
        const char* name;
        std::string csv;
        std::string problem;
        // everyFile marks the case that forbids missing rows, so every listed file without a row
        // is reported.
        bool everyFile = false;
    } cases[] = {
        {"no such file", "file,title\nnone.txt,x\n", "Line 2: \"none.txt\" names no file"},
        {"two files fit", "file,title\nreport.doc,x\n", "Line 2: \"report.doc\" fits 2 files"},
        {"second row", "file,title\nnotes.txt,x\nb/notes.txt,y\n",
         "Line 3: a second row for /data/b/notes.txt (the first is on line 2)"},
        {"empty file cell", "file,title\n,x\n", "Line 2: the row names no file"},
        {"field beyond the header", "file,title\nnotes.txt,x,extra\n",
         "Line 2: column 3 holds \"extra\" but has no name"},
        {"control character", "file,title\nnotes.txt,\"a\x01\"\n",
         "Line 2: column 2 (title): The metadata value"},
        {"two columns, one tag", "file,Title,TI TLE\n",
         "Line 1: column 3 \"TI TLE\" fills the "
         "same tag as column 2"},
        {"listed file without a row", "file,title\nnotes.txt,x\n",
         "/data/c/photo.jpg has no row in the sheet", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SheetMetadata sheet = match(c.csv, {.allowMissingRows = !c.everyFile});
        EXPECT_TRUE(hasProblem(sheet, c.problem))
            << (sheet.problems.empty() ? "no problem" : sheet.problems[0]);
    }
}

// With known tags set, a column must match one of them after the same normalising, except
// "subject", which is stored under subjectMetaName. The one unknown column gives a single problem
// on the header line.
TEST(BatchSheet, ColumnsMustNameTagsOfTheSchemaUnlessAllowed) {
    SheetRules rules{.allowMissingRows = true};
    rules.knownTags = {"Title", "Date Created"};
    rules.subjectMetaName = "Category";
    const std::string csv = "file,title,subject,colour\nnotes.txt,T,S,red\n";
    SheetMetadata sheet = match(csv, rules);
    ASSERT_EQ(sheet.problems.size(), 1u);
    EXPECT_TRUE(hasProblem(sheet, "Line 1: column 4 \"colour\" is no tag of the schema"));
    // Once unknown columns are allowed, they are kept under their header text unchanged, and pairs
    // follow the column order.
    rules.allowUnknownColumns = true;
    sheet = match(csv, rules);
    EXPECT_TRUE(sheet.problems.empty());
    EXPECT_EQ(sheet.perFile[2], (MetaPairs{{"title", "T"}, {"Category", "S"}, {"colour", "red"}}));
}

// A row value replaces a shared one whose tag matches without regard to letter case. It keeps the
// shared name and position ("Creator") but takes the row's value, and new row tags are appended
// after it. Values are XML-escaped.
TEST(BatchSheet, RowValuesReplaceSharedOnesOfTheSameTag) {
    const std::vector<std::string> lines = mergeMetadataLines(
        {{"Creator", "Shared"}, {"rights", "Open"}}, {{"title", "A & B"}, {"creator", "Ann"}});
    EXPECT_EQ(lines, (std::vector<std::string>{"<meta name=\"Creator\" content=\"Ann\"/>",
                                               "<meta name=\"rights\" content=\"Open\"/>",
                                               "<meta name=\"title\" content=\"A &amp; B\"/>"}));
}

}  // namespace
}  // namespace vel::packaging
