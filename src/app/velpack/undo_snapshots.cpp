/*
 * Copies a document session into a shareable state and puts such a state back. captureDocument
 * copies the whole DOM and records each included file's entry element as its index in a
 * descendants walk. restoreDocument copies that DOM into the model and rebuilds the included list
 * by walking the new copy in the same order. pathOf and nodeAtPath let a selection survive the
 * swap, since old node handles point into the discarded DOM.
 */
#include "app/velpack/undo_snapshots.h"

#include <unordered_map>

#include "editor/node_views.h"

namespace vel::app {

namespace {

// Marks an included file whose entry was not among the descendants; restore turns it into an empty
// node, since it is never below byPosition.size().
constexpr std::size_t kNoEntry = static_cast<std::size_t>(-1);

}  // namespace

std::vector<int> pathOf(pugi::xml_node node) {
    std::vector<int> path;
    for (; node && node.parent(); node = node.parent()) {
        int row = 0;
        for (pugi::xml_node s = node.previous_sibling(); s; s = s.previous_sibling()) {
            ++row;
        }
        path.push_back(row);
    }
    // Rows are pushed from the node up to the document's child, so the path is reversed; the
    // document itself adds no row, e.g. the second child of the first element gives {0, 1}.
    return {path.rbegin(), path.rend()};
}

pugi::xml_node nodeAtPath(pugi::xml_node document, const std::vector<int>& path) {
    pugi::xml_node node = document;
    for (int row : path) {
        node = node.first_child();
        for (int i = 0; i < row && node; ++i) {
            node = node.next_sibling();
        }
        if (!node) {
            return {};
        }
    }
    return node;
}

std::shared_ptr<const DocumentState> captureDocument(editor::DocumentSession& session) {
    auto state = std::make_shared<DocumentState>();
    state->dom.reset(session.model.dom());
    if (!session.included.empty()) {
        std::unordered_map<pugi::xml_node_struct*, std::size_t> position;
        std::size_t at = 0;
        for (pugi::xml_node node : editor::descendants(session.model.dom())) {
            position.emplace(node.internal_object(), at++);
        }
        for (const editor::IncludedFile& file : session.included) {
            const auto found = position.find(file.entry.internal_object());
            state->files.emplace_back(file.reference,
                                      found == position.end() ? kNoEntry : found->second);
        }
    }
    return state;
}

void restoreDocument(editor::DocumentSession& session, const DocumentState& state) {
    session.model.clear();
    session.model.dom().reset(state.dom);
    session.applyEndTagMarks();
    session.included.clear();
    std::vector<pugi::xml_node> byPosition;
    if (!state.files.empty()) {
        for (pugi::xml_node node : editor::descendants(session.model.dom())) {
            byPosition.push_back(node);
        }
    }
    for (const auto& [reference, position] : state.files) {
        session.included.add(
            reference, position < byPosition.size() ? byPosition[position] : pugi::xml_node());
    }
}

}  // namespace vel::app
