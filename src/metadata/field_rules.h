#pragma once

#include <filesystem>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "metadata/grid_table.h"

namespace vel::metadata {

// What a custom field schema asks of a tag's value. Besides the name and kind of its first
// three columns (files written before these rules hold no more), a row may say in column 3
// "Required" (or "Yes") and name in column 4 the list its values must come from: NAME for the
// lookup data data/NAME.dat, or "tree:NAME" for the subject paths of lists/NAME.wstf.
struct FieldRule {
    std::string tag;  // as the schema writes it
    bool required = false;
    bool controlled = false;
    std::string listName;  // as column 4 names it
    std::unordered_set<std::string> allowed{};
};

inline constexpr int kRequiredColumn = 3;
inline constexpr int kValuesColumn = 4;

// The rules of a field kind table. Lists are read from the program folder's "data" and
// "lists"; a list that cannot be read allows no value. Rows that ask nothing are left out.
std::vector<FieldRule> loadFieldRules(const GridTable& fieldKinds,
                                      const std::filesystem::path& programFolder);

// Each value missing or outside its list, as "TAG is required" or "VALUE is not in the list
// LIST of TAG". Names are compared as the grid compares them (blanks and case aside).
std::vector<std::string> checkFieldRules(
    const std::vector<FieldRule>& rules,
    const std::vector<std::pair<std::string, std::string>>& values);

}  // namespace vel::metadata
