#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vel::editor {

// The result of splitting a content-model group: its items and their count, -10 for an empty
// text; GroupItems also tells whether the group was a choice.
struct GroupSplit {
    int count = -10;
    std::vector<std::string> items;
    bool isChoice = false;
};

std::string StripGroup(std::string_view text);
GroupSplit SequenceItems(std::string_view text);
GroupSplit ChoiceItems(std::string_view text);
GroupSplit GroupItems(std::string_view text);

// The DTD in force, held as normalised text and answered by searching it: the built-in native
// package DTD, or the local VERS DTD.
class DtdView {
  public:
    DtdView();  // starts with the native DTD

    // LoadDtd: the local DTD file for a VERS document, else the built-in native DTD; then every
    // element and attribute-list declaration is normalised. Throws engine::VelError with the
    // DTD errors' texts.
    void load(bool vers, const std::filesystem::path& localDtd);

    const std::string& text() const { return text_; }
    // The first element declared; nullopt when there is none to name.
    std::optional<std::string> RootElementName() const;
    std::string ContentModelOf(std::string_view name) const;
    GroupSplit ChildCandidates(std::string_view name) const;
    // Whether an element without children is written with an explicit end tag.
    bool needsExplicitEndTag(std::string_view name, bool isDocumentElement) const;

    // Normalises DTD text as loading does (exposed for tests).
    static std::string normalise(std::string text, const std::string& pathForErrors);

  private:
    void setText(std::string text);

    std::string text_;
    // Lower-cased element name → where "<!ELEMENT name " first stands in the text, so that a
    // look-up per element of a large document does not search the whole DTD.
    std::unordered_map<std::string, std::size_t> declarations_;
};

// Line breaks and tabs made blanks, and every run of blanks made one.
std::string collapseBlanks(std::string text);

// The built-in native package DTD, one declaration per line.
std::string nativeDtdText();

}  // namespace vel::editor
