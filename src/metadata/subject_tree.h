#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vel::metadata {

// One subject of a vocabulary, with its sub-subjects in order.
struct SubjectItem {
    std::string text;
    std::vector<SubjectItem> children;
    bool operator==(const SubjectItem&) const = default;
};

struct SubjectTreeReading {
    std::vector<SubjectItem> items;  // the items read, also when reading stopped at an error
    std::string error;               // empty, or "Invalid level (N) for item "TEXT""
};

// Reads the subject tree text: one line per item in depth-first order, the item's depth given
// by the TABs or blanks that start its line.
SubjectTreeReading readSubjectTree(std::string_view text);
SubjectTreeReading loadSubjectTree(const std::filesystem::path& path);  // throws engine::IoError

// Writes one line per item, one TAB per level, each line ended by CR LF.
std::string subjectTreeText(const std::vector<SubjectItem>& items);
void saveSubjectTree(const std::vector<SubjectItem>& items, const std::filesystem::path& path);

// The texts of a chain of items from the top level down, joined by `separator`: ":" gives the
// subject path, "/" the full description.
std::string joinSubjectChain(const std::vector<std::string>& chain, std::string_view separator);

}  // namespace vel::metadata
