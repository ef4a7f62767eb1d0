/*
 * Checks loadFieldRules, which reads a field kind table whose fourth column marks a field required
 * and whose fifth names the list its values must come from, and checkFieldRules, which lists the
 * problems in a set of values. A table three columns wide gives no rules. Value names match rule
 * names whatever their case and spaces, a blank value counts as missing, and "tree:" lists hold
 * paths joined with colons.
 */
#include "metadata/field_rules.h"

#include <gtest/gtest.h>

#include "engine/file_io.h"
#include "support/temp_dir.h"

namespace vel::metadata {
namespace {

// A field kind table as the Custom Field Editor writes it, `columns` wide.
GridTable kinds(int columns, const std::vector<std::vector<std::string>>& rows) {
    // One row more than the data, for the header row that holds only Name and Type.
    GridTable grid(columns, static_cast<int>(rows.size()) + 1);
    grid.setCell(0, 0, "Name");
    grid.setCell(1, 0, "Type");
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (std::size_t c = 0; c < rows[r].size(); ++c) {
            grid.setCell(static_cast<int>(c), static_cast<int>(r) + 1, rows[r][c]);
        }
    }
    return grid;
}

TEST(FieldRules, TablesWithoutTheNewColumnsAskNothing) {
    test::TempDir dir;
    EXPECT_TRUE(
        loadFieldRules(kinds(3, {{"Title", "Normal", ""}, {"Type", "DropDown", ""}}), dir.path())
            .empty());
}

TEST(FieldRules, RefuseMissingAndUncontrolledValues) {
    test::TempDir dir;
    dir.write("data/formats.dat", "Text\r\nImage\r\n");
    dir.write("lists/places.wstf", "Europe\r\n\tFrance\r\n\t\tParis\r\nAsia\r\n");
    const std::vector<FieldRule> rules =
        loadFieldRules(kinds(5, {{"Title", "Normal", "", "Required"},
                                 {"Doc Type", "DropDown", "", "", "formats"},
                                 {"Place", "Normal", "", "yes", "tree:places"},
                                 {"Colour", "Normal", "", "", "none"},
                                 {"Plain", "Normal", "", "No", ""}}),
                       dir.path());
    // Four rules, because Plain is neither required nor tied to a list.
    ASSERT_EQ(rules.size(), 4u);
    const struct {
        std::vector<std::pair<std::string, std::string>> values;
        std::vector<std::string> problems;
    } cases[] = {
        {{{"title", "T"}, {"doctype", "Image"}, {"place", "Europe:France:Paris"}}, {}},
        {{{"TITLE", " "}, {"place", "Asia"}}, {"Title is required."}},
        {{{"title", "T"}, {"Doc Type", "Sound"}, {"place", "Paris"}, {"colour", "red"}},
         {"\"Sound\" is not in the list formats of Doc Type.",
          "\"Paris\" is not in the list tree:places of Place.",
          "\"red\" is not in the list none of Colour."}},
        {{}, {"Title is required.", "Place is required."}},
    };
    for (const auto& c : cases) {
        // In the third case "Paris" fails because only a full path such as Europe:France:Paris is
        // in the tree list. The "none" list refuses "red" although no such file was written.
        EXPECT_EQ(checkFieldRules(rules, c.values), c.problems);
    }
}

}  // namespace
}  // namespace vel::metadata
