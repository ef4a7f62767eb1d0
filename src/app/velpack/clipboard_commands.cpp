/*
 * Registers the five Edit-menu clipboard actions and routes each one to whatever the current page
 * reports as its clipboard target. The target's fields are tested in a fixed order, so for Copy a
 * text view wins over the tree, the tree over a line edit, and a line over a grid cell. Enablement
 * is recomputed by updateActions, and the session's actionsStale signal is raised when the text
 * menu opens or the system clipboard changes.
 */
#include "app/velpack/clipboard_commands.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTableWidgetItem>

#include "app/common/qt_text.h"

namespace vel::app {

ClipboardCommands::ClipboardCommands(WindowSession& session, std::function<Page*()> currentPage,
                                     ActionTable& actions, QWidget* window)
    : QObject(window), session_(session), currentPage_(std::move(currentPage)), actions_(actions) {
    // The names given here are the keys that textMenu_ and updateActions look up in the action
    // table, so renaming a command means renaming it in all three places.
    const CommandMaker command(actions, window, session_, this);
    command("Cut1", "Cu&t", "Cut", "edit-cut", &ClipboardCommands::Cut1Click,
            QKeySequence("Ctrl+X"));
    command("Copy1", "&Copy", "Copy", "edit-copy", &ClipboardCommands::Copy1Click,
            QKeySequence("Ctrl+C"));
    command("CopyWithoutChildren1", "Copy Without Children", "Copy the node without children", {},
            &ClipboardCommands::CopyWithoutChildren1Click, QKeySequence("Ctrl+W"));
    command("Paste1", "&Paste", "Paste", "edit-paste", &ClipboardCommands::Paste1Click,
            QKeySequence("Ctrl+V"));
    command("SelectAll1", "Select &All", "Select all", {}, &ClipboardCommands::SelectAll1Click, {});
    textMenu_ = new QMenu(window);
    textMenu_->addAction(actions["Copy1"]);
    textMenu_->addAction(actions["SelectAll1"]);
    // Raising actionsStale just before the menu appears gives listeners the chance to re-enable
    // Select All for the view it was opened on.
    connect(textMenu_, &QMenu::aboutToShow, this, [this] { emit session_.actionsStale(); });
    // Paste is offered while the clipboard holds text, whoever put it there.
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this,
            [this] { emit session_.actionsStale(); });
}

void ClipboardCommands::Copy1Click() {
    const ClipboardTarget target = currentPage_()->clipboardTarget();
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (target.textView) {
        target.textView->copy();
    } else if (target.nodes) {
        // Passing true includes the node's children; CopyWithoutChildren1Click passes false for
        // the same node.
        clipboard->setText(toQString(session_.editor().copyText(target.node, true)));
    } else if (target.line) {
        target.line->copy();
    } else if (target.cell) {
        clipboard->setText(target.cell->text());
    } else if (target.fileRow && target.filesList) {
        clipboard->setText(*target.fileRow);
    }
}

void ClipboardCommands::CopyWithoutChildren1Click() {
    const ClipboardTarget target = currentPage_()->clipboardTarget();
    if (target.nodes && target.node) {
        QGuiApplication::clipboard()->setText(
            toQString(session_.editor().copyText(target.node, false)));
    }
}

void ClipboardCommands::Cut1Click() {
    const ClipboardTarget target = currentPage_()->clipboardTarget();
    if (target.textView) {
        target.textView->copy();  // the views are read-only
    } else if (target.nodes) {
        if (!target.node) {
            return;
        }
        // Copying must come first: once deleteNode runs, the node is no longer there to be copied.
        // Copy1Click asks the page for the target again and takes the same tree branch.
        Copy1Click();
        target.deleteNode();
    } else if (target.line) {
        target.line->cut();
    } else if (target.cell) {
        QGuiApplication::clipboard()->setText(target.cell->text());
        // A read-only cell still has its text copied, so Cut acts as Copy there.
        if (target.cellEditable) {
            target.cell->setText({});
        }
    } else if (target.filesList) {
        session_.info("Cannot Cut Filenames.");
    }
}

void ClipboardCommands::Paste1Click() {
    const ClipboardTarget target = currentPage_()->clipboardTarget();
    // Only line edits and editable cells accept a paste; a text view or the tree falls through and
    // nothing happens.
    if (target.line) {
        target.line->paste();
    } else if (target.cell) {
        if (target.cellEditable) {
            target.cell->setText(QGuiApplication::clipboard()->text());
        }
    } else if (target.filesList) {
        session_.info("Cannot Paste Filenames.");
    }
}

void ClipboardCommands::SelectAll1Click() {
    if (QPlainTextEdit* view = currentPage_()->clipboardTarget().textView) {
        view->selectAll();
    }
}

void ClipboardCommands::updateActions(int tab, bool nodeSelected) {
    const bool loaded = !session_.document().model.empty();
    const bool readOnly = session_.document().readOnly();
    const QMimeData* clipboard = QGuiApplication::clipboard()->mimeData();
    // The rules are as follows. Cut needs a loaded, writable document and either a tree selection
    // or the Source or Normal tab. Paste needs a writable document, the Normal tab and text on the
    // clipboard. Copy Without Children needs the Structure tab with a node selected.
    const auto enable = [&](const char* name, bool on) { actions_[name]->setEnabled(on); };
    enable("Cut1", !readOnly && loaded &&
                       (nodeSelected || tab == PageTabs::SourceTab || tab == PageTabs::NormalTab));
    enable("Copy1", loaded);
    enable("Paste1", !readOnly && tab == PageTabs::NormalTab && clipboard && clipboard->hasText());
    enable("CopyWithoutChildren1", tab == PageTabs::StructureTab && nodeSelected);
    enable("SelectAll1", currentPage_()->clipboardTarget().textView != nullptr);
}

}  // namespace vel::app
