#pragma once
// What the window tests start from: a fresh program folder and settings, the message boxes
// and file choosers scripted; velpack's window on them; and the helpers that drive a window
// as a user does.

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPointer>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>
#include <filesystem>
#include <functional>
#include <memory>
#include <source_location>
#include <string>

#include "app/common/grid_widget.h"
#include "app/velpack/main_window.h"
#include "app/velpack/metadata_panel.h"
#include "platform/settings_store.h"
#include "support/scripted_dialogs.h"
#include "support/scripted_files.h"
#include "support/scripted_messages.h"
#include "support/temp_dir.h"

namespace vel::test {

// A fault of a scripted seam fails the window test that is running.
inline const bool qtTestReportsScriptFaults = [] {
    scriptFaultReporter() = [](const std::string& fault) {
        QTest::qFail(fault.c_str(), __FILE__, __LINE__);
    };
    return true;
}();

// While it lives, whatever modal dialog a command opens is closed as a user would close it.
class ModalDialogCloser {
  public:
    ModalDialogCloser() {
        QObject::connect(&timer_, &QTimer::timeout, [] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                dialog->reject();
            }
        });
        timer_.start(5);
    }

  private:
    QTimer timer_;
};

// A fresh program folder and settings, and the seams that answer for the user in order.
struct WindowFixture {
    TempDir dir;
    platform::MemorySettings settings;
    ScriptedMessages messages;
    ScriptedFiles files;
    ScriptedDialogs dialogs;
};

// One velpack window on a fresh program folder (with the installed vers.dtd from
// `sourceData`) and settings. A test that needs files in the folder first writes them, then
// calls start() again.
struct VelpackFixture : WindowFixture {
    explicit VelpackFixture(const std::filesystem::path& sourceData, int height = 600,
                            std::string documentName = "doc.xmlt")
        : height_(height), documentName_(std::move(documentName)) {
        std::filesystem::copy_file(sourceData / "vers.dtd", dir / "vers.dtd");
    }
    // A new window over the folder and settings as they are now.
    void start() {
        window = std::make_unique<app::TMainForm>(dir.path(), settings,
                                                  app::MainFormSeams{&messages, &files, &dialogs});
        window->resize(900, height_);
        window->show();
    }
    // The schema "dc" with the one row "Title", chosen in the settings.
    void writeTitleSchema() {
        dir.write("schemas/dc.tgs",
                  "2,2\r\ncw 0,100\r\ncw 1,200\r\n0,0,Tag\r\n1,0,Value\r\n0,1,Title\r\n");
        settings.writeString("schema", "dc");
    }
    // Opens a file written from `text`, as the File menu's Open does.
    void open(const std::string& text) { open(text, documentName_); }
    void open(const std::string& text, const std::string& name) {
        files.answers.push_back(dir.write(name, text));
        trigger("FileOpen1");
    }
    void trigger(const QString& name) {
        QAction* action = window->findChild<QAction*>(name);
        QVERIFY2(action, qPrintable(name));
        // As the user finds it: the window keeps its actions up to date itself.
        QVERIFY2(action->isEnabled(), qPrintable(name + " is disabled"));
        action->trigger();
    }
    pugi::xml_node at(const char* xpath) {
        return window->session().model.dom().select_node(xpath).node();
    }
    std::string text() { return window->session().model.serialize(); }
    std::string lastMessage() const {
        return messages.shown().empty() ? "" : messages.shown().back().text;
    }
    // Clicks a tab of the tab bar as the user does.
    void clickTab(int tab) {
        QTabBar* bar = window->pages()->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(tab).center());
    }
    app::MetadataPanel* panel() { return window->metadataPanel(); }
    app::GridWidget* grid() { return panel()->grid(); }

    std::unique_ptr<app::TMainForm> window;

  private:
    int height_;
    std::string documentName_;
};

// Drives the next modal dialog that comes up while it lives: `drive` runs inside the dialog's
// event loop, and once it returns the dialog is closed (rejected if the driving left it open),
// with any modal window the driving left on top of it. So a check that fails inside the dialog
// ends the dialog's exec() at once; the failure stays recorded for the test, and from then on
// every modal dialog that comes up is closed too, so that the test ends instead of waiting on
// one. A driver whose dialog never came up fails the test when it goes.
class ModalDriver {
  public:
    explicit ModalDriver(std::function<void(QWidget*)> drive,
                         std::source_location where = std::source_location::current())
        : drive_(std::move(drive)), where_(where) {
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
        timer_.start(5);
    }
    ModalDriver(const ModalDriver&) = delete;
    ModalDriver& operator=(const ModalDriver&) = delete;
    ~ModalDriver() {
        timer_.stop();
        if (!ran_) {
            QTest::qFail("no modal dialog came up to be driven", where_.file_name(),
                         static_cast<int>(where_.line()));
        }
    }

    bool ran() const { return ran_; }            // the dialog came up and was driven
    bool failed() const { return failed_; }      // a check failed while it was driven
    bool leftOpen() const { return leftOpen_; }  // the driving ended with the dialog open

  private:
    void poll() {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) {
            return;
        }
        if (ran_) {
            closeModal(modal);  // the test has failed: nothing more is driven
            return;
        }
        timer_.stop();
        ran_ = true;
        const bool failedBefore = QTest::currentTestFailed();
        QPointer<QWidget> driven = modal;
        drive_(modal);
        failed_ = !failedBefore && QTest::currentTestFailed();
        leftOpen_ = driven && driven->isVisible();
        // A window the driving opened without waiting on it and left open sits above.
        while (QWidget* top = QApplication::activeModalWidget()) {
            if (top == driven.data() || !closeModal(top)) {
                break;
            }
        }
        if (driven && driven->isVisible()) {
            closeModal(driven);
        }
        if (QTest::currentTestFailed()) {
            timer_.start();
        }
    }
    static bool closeModal(QWidget* modal) {
        if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            dialog->reject();
        } else {
            modal->close();
        }
        return !modal->isVisible();
    }

    std::function<void(QWidget*)> drive_;
    std::source_location where_;
    QTimer timer_;
    bool ran_ = false;
    bool failed_ = false;
    bool leftOpen_ = false;
};

// The driver of the next modal dialog; keep it until the command that opens the dialog is done.
[[nodiscard]] inline std::unique_ptr<ModalDriver> whenModal(
    std::function<void(QWidget*)> drive,
    std::source_location where = std::source_location::current()) {
    return std::make_unique<ModalDriver>(std::move(drive), where);
}

// Opens a grid cell's editor as a double-click does.
inline QWidget* openEditor(app::GridWidget* grid, int row, int column) {
    grid->setCurrentCell(row, column);
    grid->editItem(grid->item(row, column));
    return grid->indexWidget(grid->model()->index(row, column));
}

// Opens the cell's editor, types into it and presses Enter.
inline void typeInto(app::GridWidget* grid, int row, int column, const QString& text) {
    QWidget* opened = openEditor(grid, row, column);
    auto* line = qobject_cast<QLineEdit*>(opened);
    if (auto* box = qobject_cast<QComboBox*>(opened); box && box->isEditable()) {
        line = box->lineEdit();
    }
    QVERIFY2(line, "no text editor opened");
    line->selectAll();
    QTest::keyClicks(line, text);
    QTest::keyClick(line, Qt::Key_Return);
    // The item views end an editor on Enter through the event queue.
    QTRY_VERIFY(!grid->indexWidget(grid->model()->index(row, column)));
}

// Makes a cell current, which opens its editor in a grid that edits at once, and types into
// that editor.
inline void typeIntoCurrentCell(QTableWidget* grid, int row, int column, const QString& text) {
    grid->setCurrentCell(row, column);
    QWidget* editor = grid->indexWidget(grid->currentIndex());
    QVERIFY(editor != nullptr);
    QTest::keyClicks(editor, text);
}

// Chooses a menu item by its caption.
inline void triggerMenu(QMainWindow& window, const QString& caption) {
    for (QAction* action : window.menuBar()->findChildren<QAction*>()) {
        if (action->text() == caption) {
            action->trigger();
            return;
        }
    }
    QFAIL(qPrintable("no menu item " + caption));
}

// Triggers the action or clicks the button of that name below `root`.
inline void press(QWidget* root, const char* name) {
    if (auto* action = root->findChild<QAction*>(name)) {
        action->trigger();
        return;
    }
    auto* button = root->findChild<QAbstractButton*>(name);
    QVERIFY2(button, name);
    QTest::mouseClick(button, Qt::LeftButton);
}

}  // namespace vel::test
