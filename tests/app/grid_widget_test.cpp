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
