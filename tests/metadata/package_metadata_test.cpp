/*
 * Tests writing and reading the meta elements of a package's XML through pugixml.
 * applyPackageMetadata turns the Tag/Value grid and a subject into meta name/content pairs under
 * PackageMetadata, and the map grid can add a z attribute. loadMetaValues reads the pairs back
 * into matching rows and the subject. Other tests cover document-level metadata, name checks,
 * choosing a cell editor from the field kind table, row editing, remembered values, and
 * SchemaFolder, which saves, chooses, loads over and deletes schema files in a temporary folder.
 * The helpers build a grid with a Tag/Value header row and print nodes without formatting, so
 * results compare as exact strings.
 */
#include "metadata/package_metadata.h"

#include <gtest/gtest.h>

#include <sstream>

#include "metadata/grid_file.h"
#include "packaging/batch_build.h"
#include "support/scripted_messages.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace vel::metadata {
namespace {

using platform::MessageAnswer;

// format_raw prints without indentation or line breaks, so the expected XML can be written as one
// exact string.
std::string xml(pugi::xml_node node) {
    std::ostringstream out;
    node.print(out, "", pugi::format_raw);
    return out.str();
}

struct Doc {
    // A parse failure is reported through EXPECT_TRUE, but the Doc is still built, so the test
    // goes on with an empty document.
    explicit Doc(const char* text) { EXPECT_TRUE(dom.load_string(text)); }
    pugi::xml_node root() { return dom.document_element(); }
    pugi::xml_document dom;
};

// Row 0 is the header, and each pair becomes one data row from row 1 on. So n pairs give n + 1
// rows of kMetadataColumns columns, and grid({}) has the header alone.
GridTable grid(std::vector<std::pair<std::string, std::string>> rows) {
    GridTable g(kMetadataColumns, static_cast<int>(rows.size()) + 1);
    g.setCell(0, 0, "Tag");
    g.setCell(1, 0, "Value");
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        g.setCell(0, i + 1, rows[i].first);
        g.setCell(1, i + 1, rows[i].second);
    }
    return g;
}

// An empty map grid: mapLookup finds nothing in it, so the map adds no z attribute in the tests
// that pass it.
const GridTable kNoMap;

TEST(ApplyPackageMetadata, WritesPairsAsTheDocumentExpects) {
    struct Case {
        const char* document;
        std::vector<std::pair<std::string, std::string>> rows;
        std::string subject;
        const char* expected;
    };
    // Names are trimmed, lowered and stripped of inner blanks, so " Date Created " becomes
    // datecreated, and values are trimmed. A meta already present is matched without regard to
    // case and updated in place, keeping its spelling and the position of its attributes. A
    // content missing from a meta goes right before z. The subject's meta name is lowered but
    // keeps its blanks, and its value is trimmed like the others.
    const std::vector<Case> cases = {
        // A missing PackageMetadata becomes the first child; names lose case and blanks.
        {"<p><x/></p>",
         {{" Date Created ", " A "}},
         "",
         "<p><PackageMetadata><meta name=\"datecreated\" "
         "content=\"A\"/></PackageMetadata><x/></p>"},
        // Update in place, content keeps its position among the attributes.
        {"<p><PackageMetadata><meta a=\"1\" name=\"title\" content=\"old\" "
         "b=\"2\"/></PackageMetadata></p>",
         {{"Title", "new"}},
         "",
         "<p><PackageMetadata><meta a=\"1\" name=\"title\" content=\"new\" "
         "b=\"2\"/></PackageMetadata></p>"},
        // A meta with z but no content gets its content right before z.
        {"<p><PackageMetadata><meta name=\"title\" z=\"dc.title\" q=\"1\"/></PackageMetadata></p>",
         {{"Title", "T"}},
         "",
         "<p><PackageMetadata><meta name=\"title\" content=\"T\" z=\"dc.title\" "
         "q=\"1\"/></PackageMetadata></p>"},
        // A differently-cased name is the same tag: its content is updated, no second meta.
        {"<p><PackageMetadata><meta name=\"Title\" content=\"X\"/></PackageMetadata></p>",
         {{"Title", "Y"}},
         "",
         "<p><PackageMetadata><meta name=\"Title\" content=\"Y\"/></PackageMetadata></p>"},
        // The subject keeps its blanks and finds its meta in any case.
        {"<p><PackageMetadata><meta name=\"My Subject\" content=\"old\"/></PackageMetadata></p>",
         {{"Title", ""}},
         "new",
         "<p><PackageMetadata><meta name=\"My Subject\" content=\"new\"/></PackageMetadata></p>"},
        // Empty names or values write nothing, the subject still is, with its blanks.
        {"<p><PackageMetadata/></p>",
         {{"Title", " "}, {"", "v"}},
         " A:B ",
         "<p><PackageMetadata><meta name=\"my subject\" content=\"A:B\"/></PackageMetadata></p>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document);
        Doc doc(c.document);
        EXPECT_TRUE(
            applyPackageMetadata(doc.root(), grid(c.rows), c.subject, "My Subject", kNoMap));
        EXPECT_EQ(xml(doc.root()), c.expected);
    }
}

// The editor's model keeps attribute values as written, references included: a value is
// stored escaped and read back resolved.
TEST(ApplyPackageMetadata, ValuesAreStoredAsTheEditorsModelWritesThem) {
    Doc doc("<p/>");
    applyPackageMetadata(doc.root(), grid({{"Title", "a<b & \"c\""}}), "", "Subject", kNoMap);
    const pugi::xml_node meta = doc.root().child("PackageMetadata").child("meta");
    // The double quote is stored as a numeric reference, &#34;.
    EXPECT_STREQ(meta.attribute("content").value(), "a&lt;b &amp; &#34;c&#34;");
    GridTable g = grid({{"Title", ""}});
    std::string subject;
    loadMetaValues(doc.root().child("PackageMetadata"), g, subject, "Subject");
    // loadMetaValues resolves the references, so the cell gets back the text that was applied.
    EXPECT_EQ(g.cell(1, 1), "a<b & \"c\"");
}

TEST(ApplyPackageMetadata, NoDataRowWritesNothingNotEvenTheSubject) {
    Doc doc("<p/>");
    // With only the header row, apply returns false and does not even create PackageMetadata,
    // although a subject is given.
    EXPECT_FALSE(applyPackageMetadata(doc.root(), grid({}), "S", "Subject", kNoMap));
    EXPECT_EQ(xml(doc.root()), "<p/>");
    GridTable cleared = grid({{"Title", "A"}});
    clearAllValues(cleared);
    // The cleared grid still has its Title row, so apply returns true and creates an empty
    // PackageMetadata. The empty value and the empty subject write no meta.
    EXPECT_TRUE(applyPackageMetadata(doc.root(), cleared, "", "Subject", kNoMap));
    EXPECT_EQ(xml(doc.root()), "<p><PackageMetadata/></p>");
}

TEST(MapLookup, GivesTheMappedNameOfTheFirstFullRow) {
    // Column 0 is the mapped name and column 1 the field. Row 1 has no mapped name and is skipped.
    // Row 2 matches Title once both cells are trimmed and compared without case, and returns "
    // DC.Title " trimmed and lowered. Row 3 also matches but comes later.
    GridTable map = grid({{"", "title"}, {" DC.Title ", " TITLE "}, {"other", "title"}});
    EXPECT_EQ(mapLookup(map, "Title"), "dc.title");
    EXPECT_EQ(mapLookup(map, "creator"), "");
    Doc doc(
        "<p><PackageMetadata><meta name=\"title\" content=\"x\" z=\"old\"/></PackageMetadata></p>");
    // The title meta's old z is replaced by its mapped name. Creator has no map row, so its new
    // meta gets no z.
    applyPackageMetadata(doc.root(), grid({{"Title", "y"}, {"Creator", "c"}}), "", "Subject", map);
    EXPECT_EQ(xml(doc.root()),
              "<p><PackageMetadata><meta name=\"title\" content=\"y\" z=\"dc.title\"/><meta "
              "name=\"creator\" content=\"c\"/></PackageMetadata></p>");
}

TEST(LoadMetaValues, FillsMatchingRowsAndTheSubject) {
    Doc doc(
        "<p><PackageMetadata><x><meta name=\"TITLE\" content=\"a &amp; b\"/></x>"
        "<meta name=\"title\" content=\"second\"/><meta name=\"creator\" content=\"\"/>"
        "<meta content=\"lost\"/><meta name=\"unknown\" content=\"u\"/>"
        "<meta name=\"subject\" content=\"A:B\"/></PackageMetadata></p>");
    GridTable g = grid({{"Title", "default"}, {"Creator", "keep"}, {"Date Created", "d"}});
    std::string subject = "before";
    loadMetaValues(firstDescendant(doc.root(), "PackageMetadata"), g, subject, "Subject");
    // The last meta of a name wins, as each one overwrites the first matching row in turn.
    EXPECT_EQ(g.cell(1, 1), "second");
    // The creator meta's content is empty and does not overwrite the row's "keep".
    EXPECT_EQ(g.cell(1, 2), "keep");
    // Date Created has no meta, so its row keeps "d". Metas without a name or with an unknown name
    // change no row.
    EXPECT_EQ(g.cell(1, 3), "d");
    // The meta named "subject" matches the subject name "Subject" without regard to case and
    // replaces "before".
    EXPECT_EQ(subject, "A:B");
}

// A tag whose name has blanks is written without them; reading it back finds its row, so a
// second Apply (or a build) writes the stored value again instead of the schema's default.
TEST(LoadMetaValues, NamesAreComparedAsTheyAreWritten) {
    struct Case {
        const char* row;
        const char* metaName;
    };
    // Each row and meta name match once blanks and case are removed from both. For example, " Date
    // Created " and "DateCreated" both reduce to datecreated.
    const Case cases[] = {
        {"Date Created", "datecreated"},
        {" Date  Created ", "DateCreated"},
        {"Date Created", "Date Created"},
        {"title", "TITLE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.row) + " / " + c.metaName);
        Doc doc(("<p><PackageMetadata><meta name=\"" + std::string(c.metaName) +
                 "\" content=\"stored\"/></PackageMetadata></p>")
                    .c_str());
        GridTable g = grid({{c.row, "default"}});
        std::string subject;
        loadMetaValues(firstDescendant(doc.root(), "PackageMetadata"), g, subject, "Subject");
        EXPECT_EQ(g.cell(1, 1), "stored");
        // Because the row matched, apply updates that meta in place and keeps its name exactly as
        // stored, with blanks or capitals, instead of adding a second meta.
        applyPackageMetadata(doc.root(), g, subject, "Subject", kNoMap);
        EXPECT_EQ(xml(doc.root()), "<p><PackageMetadata><meta name=\"" + std::string(c.metaName) +
                                       "\" content=\"stored\"/></PackageMetadata></p>");
    }
    // An applied "Date Created" comes back to its row.
    Doc applied("<p/>");
    applyPackageMetadata(applied.root(), grid({{"Date Created", "2020"}}), "", "Subject", kNoMap);
    GridTable reread = grid({{"Date Created", "default"}});
    std::string subject;
    loadMetaValues(firstDescendant(applied.root(), "PackageMetadata"), reread, subject, "Subject");
    EXPECT_EQ(reread.cell(1, 1), "2020");
}

TEST(DocumentMetadata, EnsuresTheElementAndWritesOnlyWithASchemaAndRows) {
    Doc doc("<p><PackageMetadata/><DocumentEncoding><Data/></DocumentEncoding></p>");
    const pugi::xml_node entry = doc.root().child("DocumentEncoding");
    // ensureDocumentMetadata inserts DocumentMetadata as the first child of the entry, before
    // Data.
    ensureDocumentMetadata(entry);
    EXPECT_EQ(xml(entry), "<DocumentEncoding><DocumentMetadata/><Data/></DocumentEncoding>");
    // An empty schema name writes nothing and returns false.
    EXPECT_FALSE(saveDocumentMetadata(entry, "", grid({{"Title", "T"}}), "", "Subject", kNoMap));
    // A grid with no data row also returns false, even with a subject.
    EXPECT_FALSE(saveDocumentMetadata(entry, "dc", grid({}), "S", "Subject", kNoMap));
    EXPECT_TRUE(saveDocumentMetadata(entry, "dc", grid({{"Title", "T"}}), "S", "Subject", kNoMap));
    // The rows come first, then the subject meta, named by the lowered subject name. The
    // PackageMetadata elsewhere in the document stays untouched.
    EXPECT_EQ(xml(entry),
              "<DocumentEncoding><DocumentMetadata><meta name=\"title\" content=\"T\"/><meta "
              "name=\"subject\" content=\"S\"/></DocumentMetadata><Data/></DocumentEncoding>");
    EXPECT_EQ(xml(doc.root().child("PackageMetadata")), "<PackageMetadata/>");

    GridTable g = grid({{"Title", ""}});
    std::string subject;
    loadMetaValues(firstDescendant(entry, "DocumentMetadata"), g, subject, "Subject");
    EXPECT_EQ(g.cell(1, 1), "T");
    EXPECT_EQ(subject, "S");
}

TEST(SafeName, RefusesNamesThatLeaveTheirFolder) {
    // The bad names are empty, are a single or double dot, hold a slash or backslash, contain
    // "..", or hold a tab or line feed. The good name "a.b" shows that a single dot inside a name
    // is allowed.
    for (const char* bad : {"", ".", "..", "../x", "a/b", "a\\b", "x..", "a\tb", "a\nb"}) {
        EXPECT_NE(checkSafeName(bad, "schema"), "") << bad;
    }
    for (const char* good : {"dc", "Dublin Core", "a.b", "photos-2024"}) {
        EXPECT_EQ(checkSafeName(good, "schema"), "") << good;
    }
    // The kind word passed in, here "schema", starts the message, and the refused name is quoted
    // in it.
    EXPECT_EQ(checkSafeName("a/b", "schema"),
              "The schema name \"a/b\" cannot be used: a name may not be empty or hold \"/\", "
              "\"\\\", \"..\" or a control character.");
}

TEST(EditorSelection, FollowsTheFieldKindTableAndTheLookupData) {
    test::TempDir dir;
    dir.write("data/Language.dat", "en\r\nfr\r\n");
    // Row 0 of the kinds table is its header. Field names are matched trimmed and without case,
    // and so are the kind words, as " LANGUAGE " with dropdown and Date with DATE show.
    GridTable kinds(3, 7);
    const std::vector<std::pair<std::string, std::string>> rows = {
        {" LANGUAGE ", "dropdown"}, {"Date", "DATE"},   {"Format", "DropDown"},
        {"Both", "Date"},           {"Both", "Normal"}, {"../x", "DropDown"}};
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        kinds.setCell(0, i + 1, rows[i].first);
        kinds.setCell(1, i + 1, rows[i].second);
    }
    // x.dat lies one level above the data folder, so only the name ../x could reach it.
    dir.write("x.dat", "secret\r\n");
    const GridTable g = grid({{"Language", ""},
                              {"date", ""},
                              {"Format", ""},
                              {"Both", ""},
                              {"Title", ""},
                              {"../x", ""}});
    const fs::path data = dir / "data";
    // Column 1, row 1 is the Language value: a drop-down whose items are the lines of
    // data/Language.dat, en then fr.
    const CellEditorChoice language = selectCellEditor(kinds, g, 1, 1, data);
    EXPECT_EQ(language.kind, CellEditorKind::DropDown);
    EXPECT_EQ(language.items, (std::vector<std::string>{"en", "fr"}));
    // The tag cell in column 0 of the same row gets a plain text editor.
    EXPECT_EQ(selectCellEditor(kinds, g, 0, 1, data).kind, CellEditorKind::Text);
    EXPECT_EQ(selectCellEditor(kinds, g, 1, 2, data).kind, CellEditorKind::Date);
    // A drop-down without its lookup data file is plain text.
    EXPECT_EQ(selectCellEditor(kinds, g, 1, 3, data).kind, CellEditorKind::Text);
    // "Normal" after "Date" does not undo the date: only the last of the two kinds decides.
    EXPECT_EQ(selectCellEditor(kinds, g, 1, 4, data).kind, CellEditorKind::Date);
    // Title has no row in the kinds table, so its value is plain text.
    EXPECT_EQ(selectCellEditor(kinds, g, 1, 5, data).kind, CellEditorKind::Text);
    // A field name never reaches a file outside the data folder.
    EXPECT_EQ(selectCellEditor(kinds, g, 1, 6, data).kind, CellEditorKind::Text);
}

TEST(MetadataChanged, OnlyEditsThatCarryAValue) {
    const GridTable g = grid({{"Title", "A"}, {"Creator", ""}});
    // Editing the tag of a row that has a value counts as a change. Editing the tag of a row with
    // an empty value does not.
    EXPECT_TRUE(cellEditChangesMetadata(g, 0, 1, "Name"));
    EXPECT_FALSE(cellEditChangesMetadata(g, 0, 2, "Name"));
    // A non-empty value edit counts, and an empty one does not.
    EXPECT_TRUE(cellEditChangesMetadata(g, 1, 2, "x"));
    EXPECT_FALSE(cellEditChangesMetadata(g, 1, 1, ""));
    EXPECT_TRUE(dropDownChoiceChangesMetadata(1, "en"));
    // A choice of blanks only does not count, and a choice with 0 as the first argument does not
    // count either.
    EXPECT_FALSE(dropDownChoiceChangesMetadata(1, "  "));
    EXPECT_FALSE(dropDownChoiceChangesMetadata(0, "en"));
    // A subject edit counts only when the new text is non-empty.
    EXPECT_TRUE(subjectEditChangesMetadata("A"));
    EXPECT_FALSE(subjectEditChangesMetadata(""));
}

TEST(MetadataRows, DeleteKeepsTheLastRowAndAddInsertsAtTheCurrentRow) {
    GridTable g = grid({{"Title", "A"}});
    // Deleting the only data row leaves an empty row in its place, so the grid still has two rows.
    deleteMetadataRow(g, 1);
    EXPECT_EQ(g.rows(), 2);
    EXPECT_EQ(g.cell(0, 1), "");
    g = grid({{"A", "1"}, {"B", "2"}});
    // Adding at row 2 inserts an empty row there and shifts B down to row 3.
    addMetadataRow(g, 2);
    EXPECT_EQ(g.rows(), 4);
    EXPECT_EQ(g.cell(0, 2), "");
    EXPECT_EQ(g.cell(0, 3), "B");
    // Row 1 held A and is removed, so the inserted empty row moves up to row 1 and three rows
    // remain.
    deleteMetadataRow(g, 1);
    EXPECT_EQ(g.cell(0, 1), "");
    EXPECT_EQ(g.rows(), 3);
}

class SchemaFolderTest : public ::testing::Test {
  protected:
    test::TempDir dir;
    test::ScriptedMessages messages;
    SchemaFolder schemas{dir.path(), messages};
};

TEST_F(SchemaFolderTest, SaveDropsBlankRowsAndKeepsTheLast) {
    fs::create_directories(dir / "schemas");
    // Rows 1 to 3 are empty or blank and are dropped. The Title row is last and stays, which gives
    // 2 columns by 2 rows.
    GridTable g = grid({{"", " "}, {" ", ""}, {"", ""}, {"Title", ""}});
    EXPECT_TRUE(schemas.save("dc", g));
    EXPECT_EQ(test::readFile(dir / "schemas/dc.tgs").substr(0, 5), "2,2\r\n");
    EXPECT_EQ(messages.shown().back().text, "Schema: dc saved successfully");

    GridTable blankLast = grid({{"", ""}, {"A", ""}, {"", ""}});
    // Here the blank row 3 is last and is kept, while the blank row 1 goes. That leaves 3 rows
    // with A at row 1.
    dropBlankMetadataRows(blankLast);
    EXPECT_EQ(blankLast.rows(), 3);
    EXPECT_EQ(blankLast.cell(0, 1), "A");
}

TEST_F(SchemaFolderTest, SaveRefusesEmptyAndUnsafeNamesAndReportsWriteFailures) {
    GridTable g = grid({{"Title", "x"}});
    EXPECT_FALSE(schemas.save("", g));
    EXPECT_EQ(messages.shown().back().text, kNeedSchemaName);
    EXPECT_FALSE(schemas.save("../escape", g));
    EXPECT_NE(messages.shown().back().text.find("cannot be used"), std::string::npos);
    // The refused name creates no file outside the temporary folder.
    EXPECT_FALSE(fs::exists(dir.path().parent_path() / "escape.tgs"));
    // No schemas folder: the grid file error, and no success message.
    EXPECT_FALSE(schemas.save("dc", g));
    // The fixture does not create the schemas folder, so the grid writer's "Cannot create" text is
    // shown and save returns false.
    EXPECT_EQ(messages.shown().back().text.rfind("Cannot create ", 0), 0u);
}

TEST_F(SchemaFolderTest, ChooseEmptiesTheGridAndLoadsFieldKinds) {
    dir.write("schemas/dc.tgs", "2,3\r\n0,0,Tag\r\n0,1,Title\r\n1,1,Untitled\r\n0,2,Language\r\n");
    dir.write("schemas/dc.sbf", "3,2\r\n0,0,Name\r\n0,1,Language\r\n1,1,DropDown\r\n");
    GridTable g = grid({{"Old", "v"}, {"More", "w"}, {"Rows", "x"}});
    GridTable kinds(3, 4);
    kinds.setCell(0, 1, "stale");
    // choose empties the grid first, so the old rows are gone. dc.tgs gives 3 rows, row 2 holds
    // only its tag, and dc.sbf replaces the stale field kinds.
    EXPECT_TRUE(schemas.choose("dc", g, kinds, false));
    EXPECT_EQ(g.rows(), 3);
    EXPECT_EQ(g.cell(1, 1), "Untitled");
    EXPECT_EQ(g.cell(1, 2), "");
    EXPECT_EQ(kinds.cell(0, 1), "Language");

    // A schema without .sbf leaves the field kind table empty; a missing .tgs is reported.
    dir.write("schemas/bare.tgs", "2,2\r\n0,1,Title\r\n");
    EXPECT_TRUE(schemas.choose("bare", g, kinds, false));
    // The kinds table is reset to zero rows rather than keeping dc's entries.
    EXPECT_EQ(kinds.rows(), 0);
    EXPECT_FALSE(schemas.choose("missing", g, kinds, false));
    // For a missing .tgs, the Velpack open error from the grid reader is shown and choose returns
    // false.
    EXPECT_EQ(messages.shown().back().text.rfind("Cannot open file ", 0), 0u);

    // Loading over keeps the cells the file does not mention.
    g = grid({{"Title", "typed"}, {"Extra", "kept"}});
    dir.write("schemas/over.tgs", "2,2\r\n0,1,Title\r\n1,1,Default\r\n");
    // loadOver writes the file's cells over the grid without emptying it first, so row 1 gets
    // Default.
    EXPECT_TRUE(schemas.loadOver("over", g, kinds, false));
    EXPECT_EQ(g.cell(1, 1), "Default");
}

TEST_F(SchemaFolderTest, DeleteAsksAndKeepsTheFieldKinds) {
    dir.write("schemas/dc.tgs", "2,2\r\n");
    dir.write("schemas/dc.sbf", "3,2\r\n");
    messages.answer(MessageAnswer::No);
    // Answering No keeps the file and returns false.
    EXPECT_FALSE(schemas.remove("dc"));
    EXPECT_EQ(messages.shown().back().text,
              "Do you really want to delete the schema: dc \r\rThis cannot be undone!   Continue?");
    EXPECT_TRUE(fs::exists(dir / "schemas/dc.tgs"));
    messages.answer(MessageAnswer::Yes);
    EXPECT_TRUE(schemas.remove("dc"));
    EXPECT_FALSE(fs::exists(dir / "schemas/dc.tgs"));
    // Only the .tgs file is removed, and the .sbf field kinds file stays.
    EXPECT_TRUE(fs::exists(dir / "schemas/dc.sbf"));
    // A missing file is no error and asks nothing.
    const auto asked = messages.shown().size();
    EXPECT_TRUE(schemas.remove("gone"));
    EXPECT_EQ(messages.shown().size(), asked);
    // A name holding a backslash and ".." is refused before anything is asked or deleted.
    EXPECT_FALSE(schemas.remove("..\\dc"));
}

TEST_F(SchemaFolderTest, StartUpWritesTheNameList) {
    dir.write("schemas/a.tgs", "2,2\r\n");
    // The names are the .tgs files without their extension, and schemas.txt gets one name per
    // line, each ending in CRLF.
    EXPECT_EQ(schemas.listAndWriteNames(), std::vector<std::string>{"a"});
    EXPECT_EQ(test::readFile(dir / "schemas/schemas.txt"), "a\r\n");
}

// The batch build and Apply agree on which rows count; the batch keeps the subject meta name
// as it stands and lets an empty name through.
TEST(BatchMetadataLines, GatheredFromTheGridRows) {
    const GridTable g = grid({{" Date Created ", " 2020 "}, {"Title", " "}, {"", "x"}});
    // metadataDataRows gives the rows below the header. " Date Created " becomes datecreated with
    // 2020 trimmed, and the blank Title value is dropped. The subject line comes last, its value
    // trimmed.
    EXPECT_EQ(packaging::gatherBatchMetadataLines(metadataDataRows(g), " A:B ", "My Subject"),
              (std::vector<std::string>{"<meta name=\"datecreated\" content=\"2020\"/>",
                                        "<meta name=\"\" content=\"x\"/>",
                                        "<meta name=\"My Subject\" content=\"A:B\"/>"}));
}

TEST(UsedValues, OffersTheNewestValuesOfAFieldOnce) {
    UsedValues used;
    used.remember(grid({{"Title", "A"}, {"Creator", "C"}}));
    used.remember(grid({{" title ", "B"}, {"Title", "A"}}));
    // The second grid remembers B and then A again, so A is the newest and comes first. Field
    // names match trimmed and without case, and the earlier A is not listed twice.
    EXPECT_EQ(used.forField("TITLE"), (std::vector<std::string>{"A", "B"}));
    // A field that was never remembered gives an empty list.
    EXPECT_EQ(used.forField("Rights"), std::vector<std::string>{});
}

}  // namespace
}  // namespace vel::metadata
