/*
 * Tests the plain list readers and the folder listing. Line lists are read with any line ending
 * and written with CRLF. Files from old single-byte Windows code pages are converted to UTF-8 in
 * line lists, subject trees and all three grid flavors. Folder listings pick files by extension
 * without regard to case. Each test writes its inputs into a fresh temporary folder, so no test
 * depends on files left by another.
 */
#include <gtest/gtest.h>

#include "metadata/folder_listing.h"
#include "metadata/grid_file.h"
#include "metadata/line_list.h"
#include "metadata/subject_tree.h"
#include "support/scripted_messages.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace vel::metadata {
namespace {

TEST(LineList, ReadsAnyLineEndAndWritesCrLf) {
    test::TempDir dir;
    // The text mixes CRLF, LF and two CRs in a row. The double CR gives one empty line, and the
    // last line counts even without a line end, so five entries come back.
    dir.write("a.dat", "one\r\ntwo\nthree\r\rfive");
    EXPECT_EQ(loadLines(dir / "a.dat"),
              (std::vector<std::string>{"one", "two", "three", "", "five"}));
    saveLines({"x", "", "y"}, dir / "b.dat");
    // Every entry, the last one and the empty one included, is written with CRLF.
    EXPECT_EQ(test::readFile(dir / "b.dat"), "x\r\n\r\ny\r\n");
    EXPECT_EQ(loadLines(dir / "b.dat"), (std::vector<std::string>{"x", "", "y"}));
}

// Files written on Windows in its single-byte code page, with curly quotes, the euro sign and
// dashes, read as those characters in every kind of list and grid file.
TEST(OldWindowsFiles, ReadInTheirCodePage) {
    const std::string written =
        "\x93Net\x94 \x80 5\x96"
        "3";
    const std::string text =
        "\xe2\x80\x9cNet\xe2\x80\x9d \xe2\x82\xac 5\xe2\x80\x93"
        "3";
    test::TempDir dir;
    EXPECT_EQ(loadLines(dir.write("f.dat", written + "\r\n")), std::vector<std::string>{text});
    EXPECT_EQ(loadSubjectTree(dir.write("s.wstf", written + "\r\n\tx\r\n")).items.at(0).text, text);
    for (const auto& [name, flavor] :
         {std::pair{"a.tgs", GridFlavor::Velpack}, std::pair{"a.map", GridFlavor::Velmap},
          std::pair{"a.vlpf", GridFlavor::SearchProfile}}) {
        GridTable grid;
        // The same cell line goes through each grid flavor, so the conversion does not depend on
        // which program's format is read.
        loadGrid(grid, dir.write(name, "2,2\r\n1,1," + written + "\r\n"), flavor, true);
        EXPECT_EQ(grid.cell(1, 1), text) << name;
    }
}

TEST(ListFilesByExtension, FilesOnlyWithoutRegardToCase) {
    test::TempDir dir;
    dir.write("a.tgs", "");
    dir.write("b.TGS", "");
    dir.write("c.tgs/inside", "");  // a folder named like a schema
    dir.write("d.tgsx", "");
    dir.write("e.sbf", "");
    test::ScriptedMessages messages;
    std::vector<std::string> names{"kept"};
    // Only a.tgs and b.TGS count. The folder c.tgs, the longer extension .tgsx and the .sbf file
    // do not. Names are added after the existing "kept" without their extension, in no set order,
    // which is why the sort starts at index 1.
    EXPECT_EQ(ListFilesByExtension(dir.path(), "tgs", names, messages), 2);
    std::sort(names.begin() + 1, names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"kept", "a", "b"}));

    // A missing folder returns 0 and shows one message instead of throwing.
    EXPECT_EQ(ListFilesByExtension(dir / "missing", "tgs", names, messages), 0);
    ASSERT_EQ(messages.shown().size(), 1u);
    EXPECT_EQ(messages.shown()[0].text, "Invalid Directory - " + (dir / "missing").string());
}

}  // namespace
}  // namespace vel::metadata
