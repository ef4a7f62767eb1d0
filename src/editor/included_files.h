#pragma once

#include <pugixml.hpp>
#include <string>
#include <string_view>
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
    void add(std::string reference, pugi::xml_node entry) {
        files_.push_back({std::move(reference), entry});
    }
    void clear() { files_.clear(); }
    std::size_t size() const { return files_.size(); }
    bool empty() const { return files_.empty(); }
    const IncludedFile& at(std::size_t i) const { return files_.at(i); }
    auto begin() const { return files_.begin(); }
    auto end() const { return files_.end(); }
    // Whether a file of that reference is in the list (without regard to letter case).
    bool IsFileIncluded(std::string_view reference) const;

  private:
    std::vector<IncludedFile> files_;
};

// The reference of a file carried by an opened package: name + "|" + folder (the folder with
// its separator), from the identifier recorded in the package.
std::string carriedFileReference(std::string_view identifier);

}  // namespace vel::editor
