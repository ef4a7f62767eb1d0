/*
 * Checks CustomFieldEditor on a temporary folder, with a scripted message box and a scripted file
 * dialog. Each entry pushed to files.answers is the dialog's next answer, and an empty queue acts
 * as a cancelled dialog. The tests cover new then save writing schemas/new.sbf, open replacing the
 * whole grid, saveAs forcing the .sbf extension, and lookup data kept to data/<name>.dat.
 */
#include "metadata/custom_fields.h"

#include <gtest/gtest.h>

#include "metadata/grid_file.h"
#include "support/scripted_files.h"
#include "support/scripted_messages.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace vel::metadata {
namespace {

class CustomFieldEditorTest : public ::testing::Test {
  protected:
    // Text of the most recent message shown, used to check how each step ended.
    std::string lastMessage() const { return messages.shown().back().text; }

    test::TempDir dir;
    test::ScriptedMessages messages;
    test::ScriptedFiles files;
    // Members start in declaration order, so dir, messages and files exist before the editor takes
    // them.
    CustomFieldEditor editor{dir.path(), messages, files};
    GridTable grid = CustomFieldEditor::initialGrid();
};

// newSchema clears the names but keeps the "Type" header. Saving a new schema needs no dialog
// answer, as none is scripted, and writes schemas/new.sbf.
TEST_F(CustomFieldEditorTest, NewThenSaveWritesNewSbfWithoutAsking) {
    fs::create_directories(dir / "schemas");
    grid.setCell(0, 1, "Language");
    editor.newSchema(grid);
    EXPECT_EQ(grid.cell(0, 1), "");
    EXPECT_EQ(grid.cell(1, 0), "Type");
    grid.setCell(0, 1, "Language");
    grid.setCell(1, 1, "DropDown");
    EXPECT_TRUE(editor.save(grid));
    EXPECT_EQ(lastMessage(), (dir / "schemas/new.sbf").string() + " Saved Successfully");
    GridTable back;
    loadGrid(back, dir / "schemas/new.sbf", GridFlavor::Velpack, false);
    EXPECT_EQ(back.cell(1, 1), "DropDown");
}

// With no answer scripted, open fails. The save that follows is then refused, even though
// newSchema had been called just before.
TEST_F(CustomFieldEditorTest, CancelledOpenLeavesNothingToSave) {
    editor.newSchema(grid);
    EXPECT_FALSE(editor.open(grid));
    EXPECT_FALSE(editor.save(grid));
    EXPECT_EQ(lastMessage(), "You must open a file or create a new file to save a file");
}

// The file's "3,3" size line shrinks the ten-row grid to three rows, and no old names survive.
// Opening a missing file fails and leaves a message.
TEST_F(CustomFieldEditorTest, OpenReplacesEveryRowOfTheLastFile) {
    GridTable big(3, 10);
    for (int row = 1; row < 10; ++row) {
        big.setCell(0, row, "old" + std::to_string(row));
    }
    grid = big;
    files.answers.push_back(dir.write("schemas/small.sbf", "3,3\r\n0,1,Date\r\n1,1,Date\r\n"));
    EXPECT_TRUE(editor.open(grid));
    EXPECT_EQ(grid.rows(), 3);
    EXPECT_EQ(grid.cell(0, 1), "Date");
    EXPECT_EQ(grid.cell(0, 2), "");
    EXPECT_EQ(editor.currentFile(), dir / "schemas/small.sbf");

    files.answers.push_back(dir / "schemas/missing.sbf");
    EXPECT_FALSE(editor.open(grid));
    EXPECT_EQ(lastMessage(), "Error Opening Schema File");
}

// A .txt ending is replaced and a bare name gains .sbf. A save into a missing folder fails, and
// the message shows the path with .sbf added.
TEST_F(CustomFieldEditorTest, SaveAsGivesTheSbfExtension) {
    fs::create_directories(dir / "schemas");
    files.answers.push_back(dir / "schemas/photos.txt");
    EXPECT_TRUE(editor.saveAs(grid));
    EXPECT_TRUE(fs::exists(dir / "schemas/photos.sbf"));
    EXPECT_EQ(editor.currentFile(), dir / "schemas/photos.sbf");
    files.answers.push_back(dir / "nofolder/x");
    EXPECT_FALSE(editor.saveAs(grid));
    EXPECT_EQ(lastMessage(), (dir / "nofolder/x.sbf").string() + " Error Saving File");
}

// Loading a missing lookup file gives an empty list. Saving fails until the data folder exists,
// and then writes one CR LF line per value. An empty name, a name with "..", and one with a slash
// get no path.
TEST_F(CustomFieldEditorTest, LookupDataStaysInTheDataFolder) {
    const auto path = editor.lookupDataPath("Language");
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, dir / "data/Language.dat");
    EXPECT_TRUE(CustomFieldEditor::loadLookupData(*path).empty());
    EXPECT_FALSE(editor.saveLookupData({"en"}, *path));  // no data folder yet
    EXPECT_EQ(lastMessage(), "An Error Occurred Loading Saving: " + path->string());
    fs::create_directories(dir / "data");
    EXPECT_TRUE(editor.saveLookupData({"en", "fr"}, *path));
    EXPECT_EQ(test::readFile(*path), "en\r\nfr\r\n");
    EXPECT_EQ(CustomFieldEditor::loadLookupData(*path), (std::vector<std::string>{"en", "fr"}));

    for (const char* bad : {"", "../secret", "a/b"}) {
        EXPECT_FALSE(editor.lookupDataPath(bad)) << bad;
    }
}

}  // namespace
}  // namespace vel::metadata
