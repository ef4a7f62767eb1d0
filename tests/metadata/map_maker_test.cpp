/*
 * Tests MapMaker, which edits the grid behind a map profile. It starts from the schemas/new
 * template, saves through a file dialog and adds or deletes rows. The fixture builds the maker
 * over a temporary folder with ScriptedMessages and ScriptedFiles. Each test queues its dialog
 * answers in files.answers, and an empty queue acts as a cancelled dialog.
 */
#include "metadata/map_maker.h"

#include <gtest/gtest.h>

#include "metadata/grid_file.h"
#include "support/scripted_files.h"
#include "support/scripted_messages.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace vel::metadata {
namespace {

class MapMakerTest : public ::testing::Test {
  protected:
    test::TempDir dir;
    test::ScriptedMessages messages;
    test::ScriptedFiles files;
    MapMaker maker{dir.path(), messages, files};
};

TEST_F(MapMakerTest, NewLoadsTheTemplateOrReportsItsAbsence) {
    GridTable grid = MapMaker::initialGrid();
    grid.setCell(0, 1, "old");
    // There is no template yet, so newMap shows an error and returns nullopt. It has already
    // emptied the grid by then.
    EXPECT_EQ(maker.newMap(grid), std::nullopt);
    ASSERT_EQ(messages.shown().size(), 1u);
    EXPECT_EQ(messages.shown()[0].text, "Error Loading Profile");
    EXPECT_EQ(grid.cell(0, 1), "");  // emptied first

    dir.write("schemas/new", "2,3\r\ncw 0,90\r\n0,0,Mapped\r\n1,0,Tag\r\n");
    // Once schemas/new exists, the grid takes its size from the file's size line: 2 columns by 3
    // rows.
    EXPECT_EQ(maker.newMap(grid), "Opened new profile for editing");
    EXPECT_EQ(grid.rows(), 3);
    EXPECT_EQ(grid.cell(1, 0), "Tag");
}

TEST_F(MapMakerTest, SaveDropsBlankRowsAndKeepsTheLast) {
    GridTable grid = MapMaker::initialGrid();  // header and four data rows
    grid.setCell(0, 0, "Mapped");
    grid.setCell(0, 3, "dc.title");
    grid.setCell(1, 3, "Title");
    grid.setCell(1, 1, "   ");
    // No answer is queued, so the save dialog counts as cancelled and the grid is not touched.
    EXPECT_EQ(maker.saveMap(grid), std::nullopt);  // cancelled: nothing happens
    EXPECT_EQ(grid.rows(), 5);

    files.answers.push_back(dir / "out.map");
    EXPECT_EQ(maker.saveMap(grid), "Saved " + (dir / "out.map").string());
    EXPECT_EQ(messages.shown().back().text,
              "Profile: " + (dir / "out.map").string() + " saved successfully");
    // Of the five rows, only the header and row 3 hold text, and the spaces in row 1 count as
    // blank. Rows 1 and 2 are dropped, but the empty last row is kept. That gives 2 columns by 3
    // rows, and dc.title moves up to row 1.
    EXPECT_EQ(test::readFile(dir / "out.map").substr(0, 5), "2,3\r\n");
    GridTable back;
    loadGrid(back, dir / "out.map", GridFlavor::Velmap, true);
    EXPECT_EQ(back.cell(0, 1), "dc.title");

    files.answers.push_back(dir / "no" / "dir.map");
    // The queued path lies in a folder that does not exist, so the write fails. saveMap reports it
    // and returns nullopt.
    EXPECT_EQ(maker.saveMap(grid), std::nullopt);
    EXPECT_EQ(messages.shown().back().text,
              "Error Saving profile: " + (dir / "no" / "dir.map").string());
}

TEST_F(MapMakerTest, RowsAddAndDelete) {
    GridTable grid(2, 2);
    grid.setCell(0, 1, "only");
    // addRow inserts an empty row at index 1, so the text that was there moves down to row 2.
    maker.addRow(grid, 1);
    EXPECT_EQ(grid.rows(), 3);
    EXPECT_EQ(grid.cell(0, 2), "only");
    maker.deleteRow(grid, 1);
    maker.deleteRow(grid, 1);
    EXPECT_EQ(grid.rows(), 1);
    // With one row left, deleting row 0 changes nothing.
    maker.deleteRow(grid, 0);  // the last row stays
    EXPECT_EQ(grid.rows(), 1);
    EXPECT_EQ(maker.saveMap(grid), std::nullopt);  // a one-row grid is not saved
}

}  // namespace
}  // namespace vel::metadata
