#pragma once

#include <QUndoCommand>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "editor/document_session.h"

namespace vel::app {

// The document as it stood before or after an edit: a copy of the whole model, with the
// included files tied to their entry elements by position in document order. The state after
// one edit is the state before the next, so the two steps share one copy.
struct DocumentState {
    pugi::xml_document dom;
    std::vector<std::pair<std::string, std::size_t>> files;  // reference, entry's position
};

struct Snapshot {
    std::shared_ptr<const DocumentState> state;
    std::vector<int> selection;  // child indices from the top
};

// A node's place as child indices from the document, and the node at such a place (none when
// the place has gone): nodes themselves do not survive a swap of the document.
std::vector<int> pathOf(pugi::xml_node node);
pugi::xml_node nodeAtPath(pugi::xml_node document, const std::vector<int>& path);

std::shared_ptr<const DocumentState> captureDocument(editor::DocumentSession& session);
// Puts a copy of the state in place of the session's model and included files.
void restoreDocument(editor::DocumentSession& session, const DocumentState& state);

// One undoable edit: swaps the document between the two snapshots. The first redo is the edit
// itself, already done when the command is pushed.
class SnapshotCommand : public QUndoCommand {
  public:
    using Restore = std::function<void(const Snapshot&)>;
    SnapshotCommand(const QString& text, Snapshot before, Snapshot after, Restore restore)
        : QUndoCommand(text),
          before_(std::move(before)),
          after_(std::move(after)),
          restore_(std::move(restore)) {}
    void undo() override { restore_(before_); }
    void redo() override {
        if (first_) {
            first_ = false;
            return;
        }
        restore_(after_);
    }

  private:
    Snapshot before_;
    Snapshot after_;
    Restore restore_;
    bool first_ = true;
};

}  // namespace vel::app
