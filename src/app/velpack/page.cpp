/*
 * Makes window actions and files them in the action table under their object names, and tells a
 * page whether the QStackedWidget holding it is showing it.
 */
#include "app/velpack/page.h"

#include <QAction>
#include <QStackedWidget>

#include "app/velpack/icons.h"

namespace vel::app {

QAction* addCommand(ActionTable& actions, QObject* owner, WindowSession& session,
                    const QString& name, const QString& caption, const QString& hint,
                    const QString& iconName, std::function<void()> run,
                    const QKeySequence& shortcut) {
    auto* action = new QAction(caption, owner);
    action->setObjectName(name);
    if (!hint.isEmpty()) {
        action->setStatusTip(hint);
        action->setToolTip(hint);
    }
    if (!iconName.isEmpty()) {
        action->setIcon(themedIcon(iconName));
    }
    if (!shortcut.isEmpty()) {
        action->setShortcut(shortcut);
    }
    // Without `run` the action gets no trigger handler here. The lambda holds the session by
    // reference, so the session must outlive the action.
    if (run) {
        QObject::connect(action, &QAction::triggered, owner,
                         [&session, run] { session.guarded(run); });
    }
    // A duplicate name replaces the table entry; the earlier action stays alive, owned by its
    // owner.
    actions[name] = action;
    return action;
}

bool Page::isCurrentPage() const {
    const auto* stack = qobject_cast<const QStackedWidget*>(parentWidget());
    return stack && stack->currentWidget() == this;
}

}  // namespace vel::app
