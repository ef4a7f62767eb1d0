#pragma once

#include <filesystem>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "engine/errors.h"

namespace vel::editor {

// Where parsing stopped, with the text that was parsed (the Source view shows it).
struct ParseErrorInfo {
    std::string text;
    int line = 0;
    int column = 0;
    long long offset = 0;
    std::string message;
};

// Elements may nest this many levels deep (the document element is level 1). Deeper documents
// are refused when they are read, so that no walk of the tree, ours or the parser library's,
// meets a depth the input chooses; edits that would go deeper are refused too.
inline constexpr int kMaxNestingDepth = 1000;

class XmlParseError : public engine::VelError {
  public:
    explicit XmlParseError(ParseErrorInfo info) : VelError(info.message), info_(std::move(info)) {}
    const ParseErrorInfo& info() const { return info_; }

  private:
    ParseErrorInfo info_;
};

// A well-formed document nested deeper than kMaxNestingDepth.
class DocumentTooDeep : public engine::VelError {
  public:
    DocumentTooDeep();
};

// The document model: a thin layer over pugixml. Nodes are pugi::xml_node handles, which stay
// valid while their node exists. Text and attribute values keep entity references as written.
class XmlDocument {
  public:
    struct Options {
        bool formatted = true;  // FormattedOutput: indented, one node per line
        bool normalize = true;  // NormalizeData: white-space-only text is dropped on parsing
    };
    static constexpr const char* kIdAttribute = "id";

    XmlDocument() = default;
    explicit XmlDocument(Options options) : options_(options) {}

    Options& options() { return options_; }
    const Options& options() const { return options_; }
    // Parses bytes in UTF-8 (with or without BOM), UTF-16, or the single-byte encoding the
    // XML declaration names (ISO-8859-1, windows-1252). Throws XmlParseError, or
    // DocumentTooDeep for a document nested deeper than kMaxNestingDepth.
    void loadText(std::string_view bytes);
    void loadFile(const std::filesystem::path& path);
    void clear();
    bool empty() const { return !documentElement(); }
    // Whether the text last loaded began or ended with text outside any markup.
    bool hasStrayText() const { return strayText_; }

    pugi::xml_document& dom() { return dom_; }
    const pugi::xml_document& dom() const { return dom_; }
    pugi::xml_node documentElement() const { return dom_.document_element(); }

    // The model's text form: CR LF line ends and two blanks per level when formatted, end tags
    // placed as the editor expects, characters above "~" as character references.
    std::string serialize() const;
    // The top-level nodes from `first` up to `stop` (exclusive; the end when empty), as
    // serialize() writes them.
    std::string serializeNodes(pugi::xml_node first, pugi::xml_node stop) const;

    // Makes `target` a copy of this document, explicit end tag marks included.
    void copyTo(XmlDocument& target) const;

    // An element without children is written "<a></a>" with the mark, else "<a/>".
    void setExplicitEndTag(pugi::xml_node element, bool marked);
    bool hasExplicitEndTag(pugi::xml_node element) const;

  private:
    Options options_;
    pugi::xml_document dom_;
    bool strayText_ = false;
    std::unordered_set<pugi::xml_node_struct*> explicitEndTags_;
};

// Every node below `root`, in document order.
std::vector<pugi::xml_node> descendants(pugi::xml_node root);
// Removes every element named `name` below `root` with its subtree, in one pass.
std::size_t removeElementsNamed(pugi::xml_node root, std::string_view name);
// The level of a node: 1 for the document element, 0 for the document.
int nestingLevel(pugi::xml_node node);
// How many levels of nodes the subtree of `node` spans (1 for a node without children).
int subtreeHeight(pugi::xml_node node);
// Why the reader would refuse `text` (its own message), or empty when it reads it.
std::string whyUnreadable(std::string_view text);

// Checks of text typed for a node: why it cannot stand in the document, or empty when it
// can. A name must be an XML name; comment, CDATA and instruction data must not hold their
// closing delimiters; no text may hold a control character other than tab, CR and LF.
std::string checkName(std::string_view name);
std::string checkText(std::string_view text);
std::string checkComment(std::string_view text);
std::string checkCData(std::string_view text);
std::string checkInstructionTarget(std::string_view target);
std::string checkInstructionData(std::string_view data);
// A copy of the element with its attributes but without children, inserted before `before`
// (appended to `parent` when `before` is empty).
pugi::xml_node shallowCopy(pugi::xml_node element, pugi::xml_node parent, pugi::xml_node before);
// Renames an attribute in place, keeping its value and position.
bool renameAttribute(pugi::xml_node element, const char* from, const char* to);

// Escapes text as the model writes it ("<", a "&" that starts no reference, non-ASCII as
// "&#N;"); attribute values also escape the double quote.
std::string escapeModelText(std::string_view text);
std::string escapeModelAttribute(std::string_view value);

// Whether a node belongs to the machinery of an included file (the data element, the
// identifier, the compression instruction) and so is kept from ordinary editing.
bool IsPackageMachineryNode(pugi::xml_node node, bool veo);

}  // namespace vel::editor
