/*
 * Works out what the structure views show for nodes: captions, image indexes, the rows of the
 * child list, the state of the attribute pane, and the tree search. childRows asks the DTD once
 * per element name and builds a map from entry element to file reference only when a listed entry
 * first appears. findNode walks the document with nextInDocumentOrder and tests each node's name
 * before its value, with optional case matching and whole-word checks.
 */
#include "editor/node_views.h"

#include <unordered_map>

#include "editor/included_files.h"
#include "engine/text_util.h"

namespace vel::editor {

namespace {

bool isWordChar(char c) {
    // Only ASCII letters and digits are word characters, so '_', '-' or ':' next to a hit still
    // leaves it a whole word.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Where the first occurrence of `text` starts in `in`, or npos.
std::size_t firstHit(std::string_view in, std::string_view text, bool matchCase) {
    if (matchCase) {
        return in.find(text);
    }
    // Ignoring case is done by lower-casing both the text and what is searched for.
    return engine::toLower(in).find(engine::toLower(text));
}

bool wholeWordAt(std::string_view in, std::size_t at, std::size_t length) {
    // A hit counts as a whole word when the characters just before and just after it are not word
    // characters; a hit at the start or end of the text passes that side.
    return (at == 0 || !isWordChar(in[at - 1])) &&
           (at + length >= in.size() || !isWordChar(in[at + length]));
}

bool isEmptyModel(const DocumentSession& session, std::string_view name) {
    // The model text "EMPTY" matches in any letter case.
    return engine::toLower(session.dtd.ContentModelOf(name)) == "empty";
}

// The node's XML text on one line, as the model writes it.
std::string oneLineXml(const DocumentSession& session, pugi::xml_node element) {
    // The element is copied into a fresh document with the model's options, so it is written as
    // the model writes it; line breaks are dropped rather than replaced, so "<a>\n<b/>" becomes
    // "<a><b/>".
    XmlDocument copy(session.model.options());
    copy.dom().append_copy(element);
    std::string text = copy.serialize();
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c != '\r' && c != '\n') {
            out += c;
        }
    }
    return out;
}

}  // namespace

std::string NodeCaption(pugi::xml_node node) {
    switch (node.type()) {
        case pugi::node_element:
        case pugi::node_pi:
        case pugi::node_declaration:
            return node.name();
        case pugi::node_pcdata:
            return "[TEXT]";
        case pugi::node_cdata:
            return "[CDATA]";
        case pugi::node_comment:
            return "[COMMENT]";
        default:
            return "[UNKNOWN]";
    }
}

int NodeImageIndex(pugi::xml_node node) {
    switch (node.type()) {
        case pugi::node_element:
            return node.first_attribute() ? kImageElementWithAttributes : kImageElement;
        case pugi::node_pcdata:
            return kImageText;
        case pugi::node_cdata:
            return kImageCData;
        case pugi::node_pi:
        case pugi::node_declaration:
            return kImageInstruction;
        case pugi::node_comment:
            return kImageComment;
        default:
            return -1;
    }
}

std::vector<ChildRow> childRows(const DocumentSession& session, pugi::xml_node selected) {
    std::vector<ChildRow> rows;
    if (!selected) {
        return rows;
    }
    std::vector<pugi::xml_node> nodes;
    // A node without children lists itself, so the list is never empty for a selected node.
    if (selected.first_child()) {
        for (pugi::xml_node child : selected.children()) {
            nodes.push_back(child);
        }
    } else {
        nodes.push_back(selected);
    }
    // Answers per element name and the listed entries, each found once for the whole list.
    std::unordered_map<std::string_view, bool> emptyModel;
    std::unordered_map<pugi::xml_node_struct*, const std::string*> references;
    bool referencesBuilt = false;
    rows.reserve(nodes.size());
    for (pugi::xml_node node : nodes) {
        ChildRow row{node, NodeCaption(node), NodeImageIndex(node), {}};
        if (node.type() == pugi::node_element) {
            // The cache key views the name stored in the node, which stays valid because nothing
            // is changed during this call.
            auto [known, added] = emptyModel.try_emplace(node.name(), false);
            if (added) {
                known->second = isEmptyModel(session, node.name());
            }
            if (known->second) {
                row.value = oneLineXml(session, node);
            }
            // An included file's reference is shown only when the EMPTY rule gave no value, and
            // the reverse map is built on the first listed entry only.
            if (row.value.empty() && session.included.isListedEntry(node)) {
                if (!referencesBuilt) {
                    for (const IncludedFile& file : session.included) {
                        references.emplace(file.entry.internal_object(), &file.reference);
                    }
                    referencesBuilt = true;
                }
                if (const auto found = references.find(node.internal_object());
                    found != references.end()) {
                    row.value = displayForm(*found->second);
                }
            }
        } else if (node.type() != pugi::node_document) {
            // Text, CDATA, comments and instructions show their value; a document node's row keeps
            // an empty value.
            row.value = node.value();
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

AttributePane attributePaneFor(const DocumentSession& session, pugi::xml_node node) {
    if (node.type() != pugi::node_element) {
        return AttributePane::Empty;
    }
    // An element with attributes, or whose model is EMPTY, opens the pane even if it has nothing
    // to show.
    if (!node.first_attribute() && !isEmptyModel(session, node.name())) {
        return AttributePane::Collapse;
    }
    return AttributePane::Open;
}

pugi::xml_node nextInDocumentOrder(pugi::xml_node node) {
    // Pre-order: children first, then the next sibling of the node or of its nearest ancestor that
    // has one; after the last node the climb passes the document and returns an empty node.
    if (node.first_child()) {
        return node.first_child();
    }
    for (; node; node = node.parent()) {
        if (node.next_sibling()) {
            return node.next_sibling();
        }
    }
    return {};
}

pugi::xml_node findNode(pugi::xml_node start, bool skipStart, std::string_view text,
                        FindOptions options) {
    // Leading and trailing blanks are cut from the search text before it is used.
    const std::string_view wanted = engine::trimView(text);
    if (wanted.empty() || !start) {
        return {};
    }
    const auto counts = [&](std::string_view in, std::size_t at) {
        return !options.wholeWord || wholeWordAt(in, at, wanted.size());
    };
    for (pugi::xml_node node = skipStart ? nextInDocumentOrder(start) : start; node;
         node = nextInDocumentOrder(node)) {
        const pugi::xml_node_type type = node.type();
        // For elements and instructions the name is tested first; a name hit that fails the
        // whole-word test skips the value test of that node.
        if (type == pugi::node_element || type == pugi::node_pi) {
            const std::string_view name = node.name();
            if (const std::size_t at = firstHit(name, wanted, options.matchCase);
                at != std::string_view::npos) {
                if (counts(name, at)) {
                    return node;
                }
                continue;  // a name hit inside a word ends this node's test
            }
        }
        if (type == pugi::node_element || type == pugi::node_pcdata || type == pugi::node_cdata ||
            type == pugi::node_pi || type == pugi::node_comment) {
            const std::string_view value = node.value();
            if (const std::size_t at = firstHit(value, wanted, options.matchCase);
                at != std::string_view::npos && counts(value, at)) {
                return node;
            }
        }
    }
    return {};
}

}  // namespace vel::editor
