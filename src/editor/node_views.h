#pragma once

#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "editor/document_session.h"

namespace vel::editor {

// How the Structure views show nodes; the window only draws what these answer.

// "[TEXT]", "[CDATA]", "[COMMENT]", the name of an element or instruction, else "[UNKNOWN]".
std::string NodeCaption(pugi::xml_node node);

// Images of the node image list; -1 for none.
enum NodeImage : int {
    kImageElement = 0,
    kImageElementWithAttributes = 1,
    kImageText = 2,
    kImageCData = 3,
    kImageInstruction = 4,
    kImageComment = 5,
};
int NodeImageIndex(pugi::xml_node node);

// One row of the child list.
struct ChildRow {
    pugi::xml_node node;
    std::string caption;
    int image = -1;
    std::string value;
};
// The child list of a selected node: its children, or the node itself when it has none.
// An EMPTY element shows its XML on one line; the entry element of an included file with no
// other value shows the file's path.
std::vector<ChildRow> childRows(const DocumentSession& session, pugi::xml_node selected);

// What the attribute pane does for a selected node: a non-element empties the grid; an
// element without attributes whose model is not EMPTY empties it and collapses the pane; any
// other element shows its attributes and opens the pane.
enum class AttributePane { Empty, Collapse, Open };
AttributePane attributePaneFor(const DocumentSession& session, pugi::xml_node node);

struct FindOptions {
    bool matchCase = false;
    bool wholeWord = false;
};
// The tree search: from `start` in document order to the last node, skipping `start` itself
// when `skipStart` (a search that goes on). A name hit of an element or instruction counts,
// then a value hit; with whole words, a name hit inside a word ends that node's test. The
// search never wraps. Nothing found: an empty node. The text is trimmed; an empty text finds
// nothing.
pugi::xml_node findNode(pugi::xml_node start, bool skipStart, std::string_view text,
                        FindOptions options);

// The node after `node` in document order (children first), within the whole document.
pugi::xml_node nextInDocumentOrder(pugi::xml_node node);

}  // namespace vel::editor
