// The map maker's window wiring: its commands reach the core and the grid shows the result.
#include <QAction>
#include <QToolBar>
#include <QtTest>

#include "app/velmap/map_window.h"
#include "support/scripted_files.h"
#include "support/scripted_messages.h"
#include "support/temp_dir.h"

using vel::app::Tmapedit;

class VelmapWindowTest : public QObject {
    Q_OBJECT

  private:
    // Presses a toolbar button by its caption, as the user would.
    static void press(Tmapedit& window, const QString& caption) {
        auto* action = window.findChild<QAction*>("toolbar " + caption);
        QVERIFY(action != nullptr);
        action->trigger();
    }

  private slots:
    void newWithMissingTemplateReportsIt() {
        vel::test::TempDir dir;
        vel::test::ScriptedMessages messages;
        vel::test::ScriptedFiles files;
        Tmapedit window(dir.path(), &messages, &files);
        window.grid()->item(1, 0)->setText("typed");
        press(window, "New");
        QCOMPARE(messages.shown().size(), std::size_t{1});
        QCOMPARE(QString::fromStdString(messages.shown()[0].text),
                 QString("Error Loading Profile"));
        QCOMPARE(window.grid()->item(1, 0)->text(), QString());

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
        QCOMPARE(window.grid()->rowCount(), 5);
        window.grid()->item(3, 0)->setText("dc.title");
        window.grid()->item(3, 1)->setText("Title");
        files.answers.push_back(dir / "a.map");
        press(window, "Save");
        QCOMPARE(window.grid()->rowCount(), 3);
        QCOMPARE(window.grid()->item(1, 0)->text(), QString("dc.title"));
        QVERIFY(vel::test::readFile(dir / "a.map").rfind("2,3\r\n", 0) == 0);
        QCOMPARE(window.statusText(), QString::fromStdString("Saved " + (dir / "a.map").string()));
    }

    void delRowOnTheLastDataRow() {
        vel::test::TempDir dir;
        vel::test::ScriptedMessages messages;
        vel::test::ScriptedFiles files;
        Tmapedit window(dir.path(), &messages, &files);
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
        press(window, "Del Row");
        QCOMPARE(window.grid()->rowCount(), 1);
        press(window, "Add Row");
        QCOMPARE(window.grid()->rowCount(), 2);
    }
};

QTEST_MAIN(VelmapWindowTest)
#include "velmap_window_test.moc"
