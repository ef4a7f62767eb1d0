#pragma once

#include <QKeySequence>
#include <QString>
#include <QWidget>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "app/velpack/window_session.h"

class QAction;
class QLineEdit;
class QPlainTextEdit;
class QTableWidgetItem;

namespace vel::app {

// Every action of the window by object name: the rooms make their own, the shell puts them
// into its menus and toolbar.
using ActionTable = std::map<QString, QAction*>;

// Makes an action owned by `owner` whose trigger runs `run` through the session's guard.
QAction* addCommand(ActionTable& actions, QObject* owner, WindowSession& session,
                    const QString& name, const QString& caption, const QString& hint,
                    const QString& iconName, std::function<void()> run,
                    const QKeySequence& shortcut = {});

// Makes the actions of one room, each running a slot of `receiver` through the session's guard
// and owned by `owner`.
template <typename Receiver>
class CommandMaker {
  public:
    CommandMaker(ActionTable& actions, QObject* owner, WindowSession& session, Receiver* receiver)
        : actions_(actions), owner_(owner), session_(session), receiver_(receiver) {}
    QAction* operator()(const QString& name, const QString& caption, const QString& hint,
                        const QString& iconName, void (Receiver::*slot)(),
                        const QKeySequence& shortcut = {}) const {
        Receiver* receiver = receiver_;
        return addCommand(
            actions_, owner_, session_, name, caption, hint, iconName,
            [receiver, slot] { (receiver->*slot)(); }, shortcut);
    }

  private:
    ActionTable& actions_;
    QObject* owner_;
    WindowSession& session_;
    Receiver* receiver_;
};

// What the focused page offers the Edit menu's clipboard commands; at most one kind is set.
struct ClipboardTarget {
    QPlainTextEdit* textView = nullptr;  // a read-only text view
    bool nodes = false;                  // the tree: `node` is the selection, maybe none
    pugi::xml_node node;
    std::function<void()> deleteNode;
    QLineEdit* line = nullptr;  // a line the user types into
    QTableWidgetItem* cell = nullptr;
    bool cellEditable = false;
    bool filesList = false;          // the included files list has the focus
    std::optional<QString> fileRow;  // its current row, if any
};

struct FindOptions {
    bool matchCase = false;
    bool wholeWord = false;
};

// The result of one Find Next: found; a message after the dialog closes (nothing found, say),
// ("... not found." when empty), then the focus to `focusAfter`; or a refusal, the dialog staying.
struct FindOutcome {
    enum Kind { Found, Closed, Refused } kind = Closed;
    std::string message;
    QWidget* focusAfter = nullptr;
};

// One tab of the main window: its widgets, actions and enable rules. Pages never call each
// other; they listen to the session's notices.
class Page : public QWidget, public PageTabs {
  public:
    explicit Page(WindowSession& session, QWidget* parent = nullptr)
        : QWidget(parent), session_(session) {}

    // Leaving the tab may be refused (the tab bar then stays); entering fills the views.
    virtual bool leave() { return true; }
    virtual void enter() {}
    // Sets the page's actions for the current tab.
    virtual void updateActions(int /*tab*/) {}
    virtual ClipboardTarget clipboardTarget() const { return {}; }
    // Why Find cannot start on this page (empty when it can), where the Find dialog stands
    // (from the window's left edge), and one Find Next.
    virtual std::string searchRefusal() const { return {}; }
    virtual int findDialogOffset() const { return 0; }
    virtual FindOutcome findNext(const QString& /*wanted*/, const FindOptions& /*options*/,
                                 bool& /*continuing*/) {
        return {FindOutcome::Refused, "Search not available on this tab."};
    }
    // True when the page is the tab shown.
    bool isCurrentPage() const;

  protected:
    WindowSession& session_;
    editor::DocumentSession& document() const { return session_.document(); }
};

}  // namespace vel::app
