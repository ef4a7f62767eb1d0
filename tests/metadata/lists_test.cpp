#include <gtest/gtest.h>

#include "metadata/folder_listing.h"
#include "metadata/line_list.h"
#include "support/scripted_messages.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace vel::metadata {
namespace {

TEST(LineList, ReadsAnyLineEndAndWritesCrLf) {
    test::TempDir dir;
    dir.write("a.dat", "one\r\ntwo\nthree\r\rfive");
    EXPECT_EQ(loadLines(dir / "a.dat"),
              (std::vector<std::string>{"one", "two", "three", "", "five"}));
    saveLines({"x", "", "y"}, dir / "b.dat");
    EXPECT_EQ(test::readFile(dir / "b.dat"), "x\r\n\r\ny\r\n");
    EXPECT_EQ(loadLines(dir / "b.dat"), (std::vector<std::string>{"x", "", "y"}));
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
    EXPECT_EQ(ListFilesByExtension(dir.path(), "tgs", names, messages), 2);
    std::sort(names.begin() + 1, names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"kept", "a", "b"}));

    EXPECT_EQ(ListFilesByExtension(dir / "missing", "tgs", names, messages), 0);
    ASSERT_EQ(messages.shown().size(), 1u);
    EXPECT_EQ(messages.shown()[0].text, "Invalid Directory - " + (dir / "missing").string());
}

}  // namespace
}  // namespace vel::metadata
