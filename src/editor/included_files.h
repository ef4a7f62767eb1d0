#pragma once

#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vel::editor {

// One file of the open definition: its reference (a full path, or name|folder for a file an
// opened package carries) and its entry element.
struct IncludedFile {
    std::string reference;
    pugi::xml_node entry;
};

class IncludedFileList {
  public:
    void add(std::string reference, pugi::xml_node entry);
    void clear();
    std::size_t size() const { return files_.size(); }
    bool empty() const { return files_.empty(); }
    const IncludedFile& at(std::size_t i) const { return files_.at(i); }
    auto begin() const { return files_.begin(); }
    auto end() const { return files_.end(); }
    void removeAt(std::size_t i);
    // Whether the list holds the path itself or its name|folder form (letter case ignored).
    bool IsFileIncluded(std::string_view path) const;
    // Whether the element is the entry element of a file in the list.
    bool isListedEntry(pugi::xml_node element) const;

  private:
    std::vector<IncludedFile> files_;
    // Counts of the lower-cased references and of the entry elements, so that each question
    // about a definition of many files takes constant time.
    std::unordered_map<std::string, std::size_t> references_;
    std::unordered_map<pugi::xml_node_struct*, std::size_t> entries_;
};

// How the list view shows a reference: a path as it is, name|folder as folder + name.
std::string displayForm(std::string_view reference);

// The reference of a file carried by an opened package: name + "|" + folder (the folder with
// its separator), from the identifier recorded in the package.
std::string carriedFileReference(std::string_view identifier);

}  // namespace vel::editor
