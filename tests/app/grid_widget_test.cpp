// The shared grid widget: the editor each cell gets, grid files, and rows at the current row.
#include <QComboBox>
#include <QDateEdit>
#include <QtTest>

#include "app/common/grid_widget.h"
#include "support/temp_dir.h"

using vel::app::CellEditor;
using vel::app::GridWidget;

class GridWidgetTest : public QObject {
    Q_OBJECT

  private slots:
    void editorsChosenByTheCaller() {
        GridWidget grid;
        grid.setTable(vel::metadata::GridTable(2, 3));
        grid.setEditorProvider([](int row, int) {
            if (row == 1) {
                return CellEditor{CellEditor::Kind::DropDown, {"red", "green"}};
            }
            return CellEditor{CellEditor::Kind::Date, {}};
        });
        grid.show();
        grid.setCurrentCell(1, 1);
        grid.editItem(grid.item(1, 1));
        auto* box = grid.findChild<QComboBox*>();
        QVERIFY(box != nullptr);
        QVERIFY(!box->isEditable());  // accepts only its entries
        QCOMPARE(box->count(), 2);
        box->setCurrentIndex(1);
        grid.setCurrentCell(2, 1);  // commits the drop-down
        QCOMPARE(grid.item(1, 1)->text(), QString("green"));

        grid.editItem(grid.item(2, 1));
        auto* date = grid.findChild<QDateEdit*>();
        QVERIFY(date != nullptr);
        QCOMPARE(date->date(), QDate::currentDate());  // not a date yet: today
    }

    // A value changes only when the user picks or types one: opening and closing an editor
    // keeps a value its drop-down list lacks, and a cell that holds no date.
    void editorsKeepValuesTheUserDidNotChoose() {
        GridWidget grid;
        vel::metadata::GridTable table(2, 3);
        table.setCell(1, 1, "unknown");
        table.setCell(1, 2, "n/a");
        grid.setTable(table);
        grid.setEditorProvider([](int row, int) {
            if (row == 1) {
                return CellEditor{CellEditor::Kind::DropDown, {"red", "green"}};
            }
            return CellEditor{CellEditor::Kind::Date, {}};
        });
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));

        grid.setCurrentCell(1, 1);
        grid.editItem(grid.item(1, 1));
        auto* box = qobject_cast<QComboBox*>(grid.indexWidget(grid.currentIndex()));
        QVERIFY(box != nullptr);
        QCOMPARE(box->currentIndex(), -1);
        QCOMPARE(box->placeholderText(), QString("unknown"));  // shown as it is
        grid.commitEditor();
        QCOMPARE(grid.item(1, 1)->text(), QString("unknown"));
        QTest::keyClick(box, Qt::Key_Down);  // the user picks the first entry
        grid.commitEditor();
        QCOMPARE(grid.item(1, 1)->text(), QString("red"));

        grid.setCurrentCell(2, 1);  // closes the drop-down; the date editor opens at today
        grid.editItem(grid.item(2, 1));
        auto* date = qobject_cast<QDateEdit*>(grid.indexWidget(grid.currentIndex()));
        QVERIFY(date != nullptr);
        QCOMPARE(date->date(), QDate::currentDate());
        grid.commitEditor();
        QCOMPARE(grid.item(2, 1)->text(), QString("n/a"));
        QTest::keyClick(date, Qt::Key_Up);
        grid.commitEditor();
        QCOMPARE(grid.item(2, 1)->text(), QLocale().toString(date->date(), QLocale::ShortFormat));
        QVERIFY(date->date() != QDate::currentDate());
    }

    void filesAndRows() {
        vel::test::TempDir dir;
        dir.write("a.tgs", "2,3\r\ncw 0,90\r\n0,0,Name\r\n1,2,x\r\n");
        GridWidget grid;
        grid.setTable(vel::metadata::GridTable(2, 2));
        grid.item(1, 0)->setText("kept");
        grid.loadFile(dir / "a.tgs", vel::metadata::GridFlavor::Velpack);
        QCOMPARE(grid.rowCount(), 3);
        QCOMPARE(grid.columnWidth(0), 90);
        QCOMPARE(grid.item(1, 0)->text(), QString("kept"));
        QVERIFY(!(grid.item(0, 0)->flags() & Qt::ItemIsEditable));  // the fixed header row

        grid.setCurrentCell(1, 0);
        grid.insertRowAtCurrent();
        QCOMPARE(grid.rowCount(), 4);
        QCOMPARE(grid.item(2, 0)->text(), QString("kept"));
        grid.setCurrentCell(2, 0);
        grid.deleteCurrentRow();
        QCOMPARE(grid.rowCount(), 3);
        grid.saveFile(dir / "b.tgs", vel::metadata::GridFlavor::Velpack);
        QCOMPARE(QString::fromStdString(vel::test::readFile(dir / "b.tgs")),
                 QString("2,3\r\ncw 0,90\r\ncw 1,64\r\n0,0,Name\r\n1,2,x\r\n"));
    }
};

QTEST_MAIN(GridWidgetTest)
#include "grid_widget_test.moc"
