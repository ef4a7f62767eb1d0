/*
 * Tests subject trees stored as text: one item per line, with one leading tab per level below the
 * top. It covers writing and reading back, through a string and through a file, the reading rules
 * for bad indentation, line ends and NUL, and joining a chain of item names with a given
 * separator.
 */
#include "metadata/subject_tree.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace vel::metadata {
namespace {

// The tree has two top items. A has children A1 and A2, and A1 has A1a, so the tree is three
// levels deep.
const std::vector<SubjectItem> kTree = {
    {"A", {{"A1", {{"A1a", {}}}}, {"A2", {}}}},
    {"B", {}},
};

TEST(SubjectTree, WritesOneTabPerLevelAndReadsBack) {
    const std::string text = subjectTreeText(kTree);
    EXPECT_EQ(text, "A\r\n\tA1\r\n\t\tA1a\r\n\tA2\r\nB\r\n");
    const SubjectTreeReading reading = readSubjectTree(text);
    EXPECT_EQ(reading.error, "");
    EXPECT_EQ(reading.items, kTree);

    test::TempDir dir;
    saveSubjectTree(kTree, dir / "v.wstf");
    EXPECT_EQ(loadSubjectTree(dir / "v.wstf").items, kTree);
}

TEST(SubjectTree, ReadingRules) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<SubjectItem> items;
        const char* error;
    } cases[] = {
        {"too deep", "A\n\t\tX\nB\n", {{"A", {}}}, "Invalid level (2) for item \"X\""},
        {"four blanks", "A\n    X\n", {{"A", {}}}, "Invalid level (4) for item \"X\""},
        {"first line at any depth", "\t\tA\n\tB\n", {{"A", {{"B", {}}}}}, ""},
        {"back up two levels", "A\n\tB\n\t\tC\nD\n", {{"A", {{"B", {{"C", {}}}}}}, {"D", {}}}, ""},
        {"empty line is a top-level item", "A\r\rB", {{"A", {}}, {"", {}}, {"B", {}}}, ""},
        {"NUL ends the text", std::string("A\n\tB\0\tC\n", 8), {{"A", {{"B", {}}}}}, ""},
    };
    // Reading stops at the first line more than one level below the one before it. It keeps the
    // items read so far, and the error names the level and the item. Four spaces count as level 4.
    // The first line becomes a top item whatever its indent. Lines after a NUL are never read.
    for (const Case& c : cases) {
        const SubjectTreeReading reading = readSubjectTree(c.text);
        EXPECT_EQ(reading.items, c.items) << c.name;
        EXPECT_EQ(reading.error, c.error) << c.name;
    }
}

TEST(SubjectTree, PathsAndDescriptions) {
    EXPECT_EQ(joinSubjectChain({"A", "A1", "A1a"}, ":"), "A:A1:A1a");
    EXPECT_EQ(joinSubjectChain({"A", "A1", "A1a"}, "/"), "A/A1/A1a");
}

}  // namespace
}  // namespace vel::metadata
