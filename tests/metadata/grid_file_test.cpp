#include "metadata/grid_file.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace vel::metadata {
namespace {

TEST(GridFile, WritesTheThreeLineGroups) {
    GridTable grid(2, 3);
    grid.setColumnWidth(0, 120);
    grid.setColumnWidth(1, 80);
    grid.setCell(0, 0, "Name");
    grid.setCell(1, 2, "x,y");
    EXPECT_EQ(gridFileText(grid, GridFlavor::Velpack),
              "2,3\r\ncw 0,120\r\ncw 1,80\r\n0,0,Name\r\n1,2,x,y\r\n");

    test::TempDir dir;
    saveGrid(grid, dir / "a.tgs", GridFlavor::Velpack);
    GridTable back;
    loadGrid(back, dir / "a.tgs", GridFlavor::Velpack, false);
    EXPECT_EQ(back.rows(), 3);  // the trailing empty row survives through the size line
    EXPECT_EQ(back.cell(1, 2), "x,y");
    EXPECT_EQ(back.columnWidth(0), 120);
}

TEST(GridFile, LineBreaksInCells) {
    GridTable grid(1, 2);
    grid.setCell(0, 1, "a\r\nb");
    const std::string velpack = gridFileText(grid, GridFlavor::Velpack);
    EXPECT_NE(velpack.find("0,1,a\t\bb\r\n"), std::string::npos);

    struct Case {
        GridFlavor flavor;
        bool multiLine;
        const char* expected;
    } cases[] = {
        {GridFlavor::Velpack, true, "a\r\nb"},
        {GridFlavor::Velpack, false, "a"},
        {GridFlavor::Velmap, true, "a\r\nb"},
        {GridFlavor::SearchProfile, true, "a"},
    };
    for (const Case& c : cases) {
        GridTable back;
        loadGridText(back, velpack, c.flavor, c.multiLine);
        EXPECT_EQ(back.cell(0, 1), c.expected);
    }

    // velmap encodes every cell, so its tabs come back as line breaks; velpack keeps them.
    GridTable tabs(1, 1);
    tabs.setCell(0, 0, "a\tb");
    EXPECT_EQ(gridFileText(tabs, GridFlavor::Velmap), "1,1\r\ncw 0,64\r\n0,0,a\tb\r\n");
    GridTable back;
    loadGridText(back, "1,1\r\n0,0,a\tb\r\n", GridFlavor::Velpack, true);
    EXPECT_EQ(back.cell(0, 0), "a\tb");
    loadGridText(back, "1,1\r\n0,0,a\tb\r\n", GridFlavor::Velmap, true);
    EXPECT_EQ(back.cell(0, 0), "a\rb");

    // A lone LF is encoded too: written raw it would split the cell's line.
    GridTable lf(1, 1);
    lf.setCell(0, 0, "a\nb");
    EXPECT_EQ(gridFileText(lf, GridFlavor::Velpack), "1,1\r\ncw 0,64\r\n0,0,a\bb\r\n");
}

TEST(GridFile, TolerantReading) {
    GridTable grid(2, 2);
    grid.setCell(1, 1, "kept");
    loadGridText(grid,
                 "2,x\ncw 0,50\ncw 9,70\ncw 1,bad\n5,1,z\n0,0,head\n1,-1,neg\n0,1,\xe9t\xe9\n",
                 GridFlavor::Velpack, false);
    EXPECT_EQ(grid.rows(), 1);  // an invalid count reads as 0, and counts never go below 1
    EXPECT_EQ(grid.columns(), 2);
    EXPECT_EQ(grid.columnWidth(0), 50);
    EXPECT_EQ(grid.columnWidth(1), 0);
    EXPECT_EQ(grid.cell(0, 0), "head");

    // Cells the file does not mention keep their text; bytes that are not UTF-8 become UTF-8.
    GridTable wide(2, 2);
    wide.setCell(1, 1, "kept");
    loadGridText(wide, "2,2\n0,1,\xe9t\xe9\n", GridFlavor::Velpack, false);
    EXPECT_EQ(wide.cell(1, 1), "kept");
    EXPECT_EQ(wide.cell(0, 1), "\xc3\xa9t\xc3\xa9");
}

TEST(GridFile, ErrorsOfEachProgram) {
    test::TempDir dir;
    GridTable grid;
    const auto missing = dir / "none.map";
    const auto message = [&](GridFlavor flavor) {
        try {
            loadGrid(grid, missing, flavor, true);
        } catch (const GridFileError& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    EXPECT_EQ(message(GridFlavor::Velpack), "Cannot open file " + missing.string());
    EXPECT_EQ(message(GridFlavor::Velmap), "File " + missing.string() + " not found");
    dir.write("huge.map", "99999,99999\r\n0,0,x\r\n");
    EXPECT_THROW(loadGrid(grid, dir / "huge.map", GridFlavor::Velmap, true), GridFileError);
    // A file that never ends is refused, not read until memory runs out.
    EXPECT_THROW(loadGrid(grid, "/dev/zero", GridFlavor::SearchProfile, false), GridFileError);
    dir.write("empty.vlpf", "0,3\r\n");
    EXPECT_THROW(loadGrid(grid, dir / "empty.vlpf", GridFlavor::SearchProfile, false),
                 GridFileError);
    try {
        saveGrid(grid, dir / "no" / "such.tgs", GridFlavor::Velpack);
        ADD_FAILURE();
    } catch (const GridFileError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot create " + (dir / "no" / "such.tgs").string());
    }
}

}  // namespace
}  // namespace vel::metadata
