// Search profile files and the finder's settings.
#include <gtest/gtest.h>

#include "finder/finder_settings.h"
#include "finder/search_profiles.h"
#include "metadata/grid_file.h"
#include "support/temp_dir.h"

namespace vel::finder {
namespace {

// listProfiles gives the part of each .vlpf name before its first dot, so "a.b.vlpf" is listed as
// "a" and notes.txt is left out; the test expects the names in sorted order, though the files were
// written "b" first.
TEST(SearchProfiles, ListedByTheNameBeforeTheFirstDot) {
    test::TempDir dir;
    dir.write("searchprofiles/b.vlpf", "2,1\r\n");
    dir.write("searchprofiles/a.b.vlpf", "2,1\r\n");
    dir.write("searchprofiles/notes.txt", "");
    EXPECT_EQ(listProfiles(dir.path()), (std::vector<std::string>{"a", "b"}));
    // "a" is listed, but there is no a.vlpf to load.
    metadata::GridTable grid(2, 2);
    EXPECT_THROW(loadSearchProfile(grid, profileFile(dir.path(), "a")), metadata::GridFileError);
    // A folder with no searchprofiles subfolder gives an empty list rather than an error.
    test::TempDir empty;
    EXPECT_TRUE(listProfiles(empty.path()).empty());
}

// One profile file to load: text is the whole file, columns the column count expected after
// loading, and names the non-blank column-0 cells expected below the header row.
struct ProfileCase {
    const char* name;
    const char* text;
    int columns;
    std::vector<std::string> names;  // column 0 from row 1 down
};

// A profile file starts with "columns,rows", then one "cw column,width" line per column, then one
// "column,row,text" line per cell. In the first case row 2 has only a value in column 1 and row
// 3's name is spaces, so only rows 1 and 4 remain, giving title and creator. The second case keeps
// the file's three columns although the grid had two, and its "Old" header is overwritten.
TEST(SearchProfiles, LoadingSetsHeadersAndDropsUnnamedRows) {
    const ProfileCase cases[] = {
        {"blank names dropped",
         "2,5\r\ncw 0,150\r\ncw 1,150\r\n0,1,title\r\n1,2,orphan value\r\n0,3,   "
         "\r\n0,4,creator\r\n",
         2,
         {"title", "creator"}},
        {"three columns stay three",
         "3,2\r\ncw 0,150\r\ncw 1,150\r\ncw 2,90\r\n0,0,Old\r\n0,1,subject\r\n2,1,extra\r\n",
         3,
         {"subject"}},
        {"cell cut at its first line break",
         "2,2\r\ncw 0,150\r\ncw 1,150\r\n0,1,one\ttwo\b\r\n",
         2,
         {"one"}},
    };
    for (const ProfileCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const auto file = dir.write("p.vlpf", c.text);
        // The grid starts with nine rows and a value in the last one; the names check shows that
        // the load drops those rows instead of merging the file into them.
        metadata::GridTable grid(2, 9);
        grid.setCell(1, 8, "left over");
        loadSearchProfile(grid, file);
        EXPECT_EQ(grid.columns(), c.columns);
        // The trailing space is part of the header text that the load writes.
        EXPECT_EQ(grid.cell(0, 0), "Meta Property ");
        EXPECT_EQ(grid.cell(1, 0), "Search Value");
        EXPECT_EQ(grid.columnWidth(0), kProfileColumnWidth);
        std::vector<std::string> names;
        for (int row = 1; row < grid.rows(); ++row) {
            names.push_back(grid.cell(0, row));
        }
        EXPECT_EQ(names, c.names);
    }
}

// A size line of "0,0" is refused with a message that names the file, and a file that does not
// exist throws the same error type.
TEST(SearchProfiles, EmptyOrMissingFilesAreRejected) {
    test::TempDir dir;
    metadata::GridTable grid(2, 2);
    const auto zero = dir.write("zero.vlpf", "0,0\r\n");
    try {
        loadSearchProfile(grid, zero);
        // Reached only if the load did not throw.
        FAIL();
    } catch (const metadata::GridFileError& e) {
        EXPECT_EQ(std::string(e.what()), "File contains no data or corrupt file " + zero.string());
    }
    EXPECT_THROW(loadSearchProfile(grid, dir / "none.vlpf"), metadata::GridFileError);
}

// Saving writes the size line, then each column width, then every cell row by row with columns
// inside each row, header row included. Each line ends in CR LF. A target folder that does not
// exist makes the save throw.
TEST(SearchProfiles, SaveWritesTheWholeGrid) {
    test::TempDir dir;
    metadata::GridTable grid(2, 2);
    grid.setCell(0, 0, kProfileNameHeader);
    grid.setCell(1, 0, kProfileValueHeader);
    grid.setCell(0, 1, "title");
    grid.setCell(1, 1, "x");
    grid.setColumnWidth(0, 150);
    grid.setColumnWidth(1, 150);
    saveSearchProfile(grid, dir / "p.vlpf");
    EXPECT_EQ(
        test::readFile(dir / "p.vlpf"),
        "2,2\r\ncw 0,150\r\ncw 1,150\r\n0,0,Meta Property \r\n1,0,Search Value\r\n0,1,title\r\n"
        "1,1,x\r\n");
    EXPECT_THROW(saveSearchProfile(grid, dir / "no" / "p.vlpf"), metadata::GridFileError);
}

// With an empty store the read keeps every default and the startDir already set. A write with its
// last argument true stores all seven keys.
TEST(FinderSettings, FirstRunKeepsDefaultsAndShutdownWritesAllSeven) {
    platform::MemorySettings store;
    FinderSettings s;
    s.startDir = "/home/u";
    readFinderSettings(store, s);
    EXPECT_TRUE(s.saveSettings);
    EXPECT_TRUE(s.saveProfile);
    EXPECT_TRUE(s.recurseDirs);
    EXPECT_FALSE(s.exactMatch);
    EXPECT_EQ(s.startDir, "/home/u");

    s.defaultProfile = "mine";
    s.fileType = 0;
    s.exactMatch = true;
    writeFinderSettings(store, s, true);
    for (const char* name : {"savesettings", "saveprofile", "defaultsearchprofile", "filetype",
                             "startdir", "recursedirs", "exactmatch"}) {
        EXPECT_TRUE(store.readString(name).has_value()) << name;
    }
    // A fresh FinderSettings read from the same store gets back the written profile, folder and
    // exactMatch.
    FinderSettings back;
    readFinderSettings(store, back);
    EXPECT_EQ(back.defaultProfile, "mine");
    EXPECT_EQ(back.startDir, "/home/u");
    EXPECT_TRUE(back.exactMatch);
}

// With saveSettings off, only savesettings is written, as 0, and the stored "/old" folder stays.
// The read then stops after that flag, so back.startDir keeps "/window".
TEST(FinderSettings, SaveSettingsOffWritesAndReadsOnlyThatFlag) {
    platform::MemorySettings store;
    store.writeString("startdir", "/old");
    FinderSettings s;
    s.saveSettings = false;
    s.startDir = "/new";
    writeFinderSettings(store, s, false);
    EXPECT_EQ(store.readInt("savesettings"), 0);
    EXPECT_EQ(store.readString("startdir"), "/old");
    FinderSettings back;
    back.startDir = "/window";
    readFinderSettings(store, back);
    EXPECT_FALSE(back.saveSettings);
    EXPECT_EQ(back.startDir, "/window");
}

// The first missing value ends the reading; the values after it keep the window's.
TEST(FinderSettings, MissingValueStopsReading) {
    // Nothing is stored for defaultsearchprofile or filetype. The stored startdir and exactmatch
    // are therefore never reached, but saveProfile, which is read before the gap, is taken from
    // the store.
    platform::MemorySettings store;
    store.writeInt("savesettings", 1);
    store.writeInt("saveprofile", 0);
    store.writeString("startdir", "/stored");
    store.writeInt("exactmatch", 1);
    FinderSettings s;
    s.startDir = "/window";
    readFinderSettings(store, s);
    EXPECT_FALSE(s.saveProfile);
    EXPECT_EQ(s.startDir, "/window");
    EXPECT_FALSE(s.exactMatch);
}

}  // namespace
}  // namespace vel::finder
