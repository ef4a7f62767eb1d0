// The map maker's window wiring: its commands reach the core and the grid shows the result.
#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QHeaderView>
#include <QMenuBar>
#include <QMessageBox>
#include <QToolBar>
#include <QtTest>

#include "app/velmap/map_window.h"
#include "support/scripted_files.h"
#include "support/scripted_messages.h"
#include "support/temp_dir.h"
#include "velmora_version.h"
#include "window_fixture.h"

using vel::app::GridWidget;
using vel::app::Tmapedit;
using vel::platform::MessageAnswer;
using vel::test::triggerMenu;

class VelmapWindowTest : public QObject {
    Q_OBJECT

  private:
    // Presses a toolbar button by its caption, as the user would.
    static void press(Tmapedit& window, const QString& caption) {
        // The object name is "toolbar " plus the caption. If the check fails, QtTest records the
        // failure and returns from this helper only, so the calling test keeps running.
        auto* action = window.findChild<QAction*>("toolbar " + caption);
        QVERIFY(action != nullptr);
        // trigger() runs the command directly and leaves keyboard focus where it was. A
        // typed-but-uncommitted cell editor is therefore handled differently than by click(),
        // which goes through the real button.
        action->trigger();
    }

    // Clicks a toolbar button with the mouse: the cell editor keeps its focus and its text.
    static void click(Tmapedit& window, const QString& caption) {
        auto* action = window.findChild<QAction*>("toolbar " + caption);
        QVERIFY(action != nullptr);
        // widgetForAction gives the button that the toolbar named "toolbar" made for this action.
        // A mouse click on that button is what a user's click sends.
        QWidget* button = window.findChild<QToolBar*>("toolbar")->widgetForAction(action);
        QVERIFY(button != nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // Makes a cell current, which opens its editor, and types into that editor.
    static void typeInto(Tmapedit& window, int row, int column, const QString& text) {
        vel::test::typeIntoCurrentCell(window.grid(), row, column, text);
    }

    // The cells holding `text`, as "row,column".
    static QStringList cellsHolding(Tmapedit& window, const QString& text) {
        // The grid's content is read through a GridTable snapshot. Note the argument order: cell()
        // takes the column first, then the row.
        const vel::metadata::GridTable table = window.grid()->table();
        QStringList found;
        for (int r = 0; r < table.rows(); ++r) {
            for (int c = 0; c < table.columns(); ++c) {
                if (QString::fromStdString(table.cell(c, r)) == text) {
                    // A hit in row 1, column 1 gives "1,1", the form used in the expected lists of
                    // typedTextReachesEveryCommand_data.
                    found << QString("%1,%2").arg(r).arg(c);
                }
            }
        }
        return found;
    }

  private slots:
    void aboutShowsTheBuildsVersion() {
        vel::test::TempDir home;
        Tmapedit window(home.path());
        QString shown;
        // The single-shot timer is queued before the menu opens the modal About box. It fires
        // inside that box's own event loop, reads the text and accepts the box. Without it, the
        // menu call would never return.
        QTimer::singleShot(0, [&shown] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box != nullptr);
            shown = box->text();
            box->accept();
        });
        triggerMenu(window, "About ...");
        // On failure, the message shows the full text that was shown.
        QVERIFY2(shown.endsWith(QString("Version ") + vel::kVersion), qPrintable(shown));
    }

    void newWithMissingTemplateReportsIt() {
        vel::test::TempDir dir;
        vel::test::ScriptedMessages messages;
        vel::test::ScriptedFiles files;
        Tmapedit window(dir.path(), &messages, &files);
        // The cell is filled before New so that the check below can see New clear the grid even
        // though loading the template failed.
        window.grid()->item(1, 0)->setText("typed");
        press(window, "New");
        QCOMPARE(messages.shown().size(), std::size_t{1});
        QCOMPARE(QString::fromStdString(messages.shown()[0].text),
                 QString("Error Loading Profile"));
        QCOMPARE(window.grid()->item(1, 0)->text(), QString());

        // The template's first line "2,3" gives 2 columns and 3 rows. Each later line is
        // column,row,text, so "1,0,Meta Tag" lands in grid row 0, column 1.
        dir.write("schemas/new", "2,3\r\n0,0,Mapped Name\r\n1,0,Meta Tag\r\n");
        press(window, "New");
        QCOMPARE(window.grid()->rowCount(), 3);
        QCOMPARE(window.grid()->item(0, 1)->text(), QString("Meta Tag"));
        QCOMPARE(window.statusText(), QString("Opened new profile for editing"));
    }

    void saveDropsBlankRows() {
        vel::test::TempDir dir;
        vel::test::ScriptedMessages messages;
        vel::test::ScriptedFiles files;
        Tmapedit window(dir.path(), &messages, &files);
        // A fresh window starts with 5 rows. Only row 3 gets text before saving.
        QCOMPARE(window.grid()->rowCount(), 5);
        window.grid()->item(3, 0)->setText("dc.title");
        window.grid()->item(3, 1)->setText("Title");
        // The scripted file dialog hands this path to Save; the answer must be queued before the
        // press.
        files.answers.push_back(dir / "a.map");
        press(window, "Save");
        // Saving removes the blank rows from the grid itself, not just from the file. The filled
        // row moves up from row 3 to row 1 and the count falls from 5 to 3.
        QCOMPARE(window.grid()->rowCount(), 3);
        QCOMPARE(window.grid()->item(1, 0)->text(), QString("dc.title"));
        QVERIFY(vel::test::readFile(dir / "a.map").rfind("2,3\r\n", 0) == 0);
        QCOMPARE(window.statusText(), QString::fromStdString("Saved " + (dir / "a.map").string()));
    }

    // Text typed into the open editor is what every command reads; a command that replaces
    // the map leaves no trace of it, not even once the user moves on to another cell.
    void typedTextReachesEveryCommand_data() {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QStringList>("cells");
        // The text is typed at row 2, column 1. Saving drops the blank row 1, so the text ends at
        // "1,1". Add Row leaves it at "3,1", one row lower. Del Row removes the current row along
        // with the text. New and Open replace the whole map.
        QTest::newRow("Save") << "Save" << QStringList{"1,1"};  // blank row 1 dropped
        QTest::newRow("Save Map menu") << "Save Map ..." << QStringList{"1,1"};
        QTest::newRow("Add Row") << "Add Row" << QStringList{"3,1"};
        QTest::newRow("Del Row") << "Del Row" << QStringList{};
        QTest::newRow("New") << "New" << QStringList{};
        QTest::newRow("Open") << "Open" << QStringList{};
    }
    void typedTextReachesEveryCommand() {
        QFETCH(QString, caption);
        QFETCH(QStringList, cells);
        vel::test::TempDir dir;
        dir.write("schemas/new", "2,3\r\n0,0,Mapped Name\r\n1,0,Meta Tag\r\n");
        const auto map = dir.write("schemas/m.map", "2,4\r\n0,0,A\r\n1,0,B\r\n0,1,x\r\n");
        vel::test::ScriptedMessages messages;
        vel::test::ScriptedFiles files;
        // Save commands get a fresh target path from the dialog. Open and New get the existing
        // m.map.
        const bool saving = caption.startsWith("Save");
        files.answers.push_back(saving ? dir / "schemas/a.map" : map);
        Tmapedit window(dir.path(), &messages, &files);
        window.show();
        // The window must be shown and exposed so that the cell editor, focus and real mouse
        // clicks behave as on screen.
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        typeInto(window, 2, 1, "dc.title");
        // Captions ending in "..." exist only as menu items. The others are clicked on the toolbar
        // with the mouse, so the editor's typed text is still uncommitted when the command runs.
        if (caption.endsWith("...")) {
            triggerMenu(window, caption);
        } else {
            click(window, caption);
        }
        QCOMPARE(cellsHolding(window, "dc.title"), cells);
        // Moving through two other cells closes the editor. The repeated check shows that the
        // stale typed text is not written back into the map that replaced it.
        window.grid()->setCurrentCell(1, 0);
        window.grid()->setCurrentCell(2, 0);
        QCOMPARE(cellsHolding(window, "dc.title"), cells);
        if (saving) {
            // In the saved file the text appears as the line column,row,text, here column 1 and
            // row 1.
            QVERIFY(vel::test::readFile(dir / "schemas/a.map").find("\r\n1,1,dc.title\r\n") !=
                    std::string::npos);
        }
    }

    // The columns open 71 and 522 pixels wide; only the last follows the window's width, and
    // a saved map records the widths on screen.
    void columnWidths() {
        vel::test::TempDir dir;
        vel::test::ScriptedMessages messages;
        vel::test::ScriptedFiles files;
        Tmapedit window(dir.path(), &messages, &files);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        GridWidget* grid = window.grid();
        QCOMPARE(grid->columnWidth(0), 71);
        QCOMPARE(grid->columnWidth(1), 522);

        // Widening the window by 200 pixels moves only column 1, from 522 to 722. QTRY waits for
        // the layout events that do the resize.
        window.resize(window.width() + 200, window.height());
        QTRY_COMPARE(grid->columnWidth(1), 722);
        QCOMPARE(grid->columnWidth(0), 71);
        // Widening column 0 by 29 pixels, from 71 to 100, takes those pixels from the last column:
        // 722 - 29 = 693.
        grid->horizontalHeader()->resizeSection(0, 100);  // the user widens the first column
        QTRY_COMPARE(grid->columnWidth(1), 693);

        // The map gets a non-blank row before it is saved.
        typeInto(window, 1, 0, "x");
        files.answers.push_back(dir / "a.map");
        click(window, "Save");
        // The widths are saved as "cw column,width" lines, with the on-screen values 100 and 693.
        QVERIFY(vel::test::readFile(dir / "a.map").find("\r\ncw 0,100\r\ncw 1,693\r\n") !=
                std::string::npos);
        QCOMPARE(grid->columnWidth(0), 100);
        QCOMPARE(grid->columnWidth(1), 693);
    }

    void delRowOnTheLastDataRow() {
        vel::test::TempDir dir;
        vel::test::ScriptedMessages messages;
        vel::test::ScriptedFiles files;
        Tmapedit window(dir.path(), &messages, &files);
        // Each pass deletes row 1 again, taking the 5 starting rows down to 2.
        for (int i = 0; i < 3; ++i) {
            window.grid()->setCurrentCell(1, 0);
            press(window, "Del Row");
        }
        QCOMPARE(window.grid()->rowCount(), 2);
        window.grid()->setCurrentCell(1, 0);
        press(window, "Del Row");
        QCOMPARE(window.grid()->rowCount(), 1);
        // The single remaining row is no longer a fixed header: it can be edited.
        QVERIFY(window.grid()->item(0, 0)->flags() & Qt::ItemIsEditable);
        // With one row left, Del Row leaves the count at 1. Add Row can still grow the map
        // afterwards.
        press(window, "Del Row");
        QCOMPARE(window.grid()->rowCount(), 1);
        press(window, "Add Row");
        QCOMPARE(window.grid()->rowCount(), 2);
    }
    // Every menu command and toolbar button with a damaged program folder (the new-map
    // template, the maps and the help gone or corrupt): none ends the program.
    void noCommandEndsTheProgram() {
        vel::test::TempDir home;
        // The template starts with bytes that are not valid UTF-8 and has no grid header.
        home.write("schemas/new", "\xff\xfe not a grid");
        // The header promises 9 by 9 cells, but only a truncated cell line follows.
        home.write("schemas/broken.map", "9,9\r\n0,0");
        home.write("velmap.hlp", "a file where a folder belongs");
        vel::test::ScriptedMessages messages;
        vel::test::ScriptedFiles files;
        // The file dialog answers are used in order: a corrupt map, a map that does not exist, and
        // a path in a folder that does not exist.
        files.answers = {home / "schemas/broken.map", home / "schemas/missing.map",
                         home / "no/such/folder/out.map"};
        // Every question is answered Yes, so each command goes as far as it can.
        messages.answerEvery(MessageAnswer::Yes);
        Tmapedit window(home.path(), &messages, &files);
        window.show();
        const vel::test::ModalDialogCloser closer;
        QStringList walked;
        QList<QAction*> actions = window.findChildren<QAction*>();
        // stable_partition moves the actions whose text contains "xit" to the end and keeps the
        // others in their order. The window is closed only after every other command has run.
        std::stable_partition(actions.begin(), actions.end(),
                              [](QAction* a) { return !a->text().contains("xit"); });
        for (QAction* action : actions) {
            // Submenu holders, separators and actions without text are not commands and are
            // skipped.
            if (action->menu() || action->isSeparator() || action->text().isEmpty()) {
                continue;
            }
            walked << action->text();
            action->trigger();
            // Events queued by one command are handled before the next command starts.
            QCoreApplication::processEvents();
        }
        // This proves the walk reached the file commands. On failure it prints every caption that
        // was walked.
        QVERIFY2(walked.contains("Open") && walked.contains("Save Map ..."),
                 qPrintable(walked.join('|')));
        // The damaged files must have been reported through at least one message.
        QVERIFY(!messages.shown().empty());
    }
};

// QTEST_MAIN creates the application object and runs every private slot as a test.
QTEST_MAIN(VelmapWindowTest)
#include "velmap_window_test.moc"
