#pragma once

#include <QObject>
#include <functional>

#include "app/velpack/page.h"

class QMenu;

namespace vel::app {

// The Edit menu's clipboard rules, in one place: each command asks the page shown what has the
// focus there (a text view, the tree, a line, a grid cell, the files list) and acts on it.
class ClipboardCommands : public QObject {
    Q_OBJECT

  public:
    ClipboardCommands(WindowSession& session, std::function<Page*()> currentPage,
                      ActionTable& actions, QWidget* window);

    // The text views' context menu: Copy and Select All.
    QMenu* textMenu() const { return textMenu_; }
    // `nodeSelected`: the tree has a selection, whichever tab shows.
    void updateActions(int tab, bool nodeSelected);

  public slots:
    void Cut1Click();
    void Copy1Click();
    void CopyWithoutChildren1Click();
    void Paste1Click();
    void SelectAll1Click();

  private:
    WindowSession& session_;
    std::function<Page*()> currentPage_;
    ActionTable& actions_;
    QMenu* textMenu_ = nullptr;
};

}  // namespace vel::app
