/*
 * Shows a metadata::GridTable in a QTableWidget whose cells open the editor the owner's provider
 * picks: a drop-down list, a date editor, a multi-line plain-text editor or a single-line edit.
 * CellDelegate builds each editor and reports it to the grid through editorOpened. It fills the
 * editor from the cell and writes it back, turning CR LF breaks into Qt's LF and back again. Row
 * insertion and deletion go through table(), which first commits the open editor, and setTable(),
 * which closes it, rebuilds every item and makes row 0 the fixed header whenever there is more
 * than one row.
 */
#include "app/common/grid_widget.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QClipboard>
#include <QComboBox>
#include <QCompleter>
#include <QDateEdit>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <algorithm>

#include "app/common/qt_text.h"

namespace vel::app {

namespace {

// Multi-line text in the grid keeps CR LF line breaks, as the files do; Qt's editors use LF.
QString toEditorText(const QString& cell) {
    // Only CR LF pairs change; a lone CR stays. Example: "a\r\nb" becomes "a\nb".
    return QString(cell).replace("\r\n", "\n");
}
QString fromEditorText(const QString& text) {
    // Folding CR LF to LF first keeps an existing pair from becoming CR CR LF. Example:
    // "a\r\nb\nc" becomes "a\nb\nc", then "a\r\nb\r\nc".
    return QString(text).replace("\r\n", "\n").replace('\n', "\r\n");
}

// Set on a date editor once the user has picked or typed a date.
constexpr const char* kChosen = "velDateChosen";

// Creates each cell's editor as the grid's owner chose it.
class CellDelegate : public QStyledItemDelegate {
  public:
    // The grid parents and so owns the delegate; grid_ gives access to the provider and to
    // advance.
    explicit CellDelegate(GridWidget* grid) : QStyledItemDelegate(grid), grid_(grid) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        QWidget* editor = makeEditor(parent, option, index);
        // Reporting the editor lets openEditor find it later, so table() can commit it and
        // setTable() can close it.
        grid_->editorOpened(editor, index);
        return editor;
    }

    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        const QString text = index.data(Qt::EditRole).toString();
        if (auto* box = qobject_cast<QComboBox*>(editor); box && box->isEditable()) {
            // findText gives -1 when no entry matches, which leaves no entry chosen; the edit
            // field then shows the exact cell text.
            box->setCurrentIndex(box->findText(text));
            box->setEditText(text);
        } else if (box) {
            // A value the list does not hold shows as it is, with no entry chosen.
            box->setPlaceholderText(text);
            // With no entry chosen, the placeholder shows the off-list value.
            box->setCurrentIndex(box->findText(text));
        } else if (auto* date = qobject_cast<QDateEdit*>(editor)) {
            // Text that is not a short-format date in the current locale, empty text included,
            // opens the editor at today.
            const QDate parsed = QLocale().toDate(text, QLocale::ShortFormat);
            date->setDate(parsed.isValid() ? parsed : QDate::currentDate());
            // The reset must come after setDate, because setDate can emit dateChanged, whose
            // connection marks the date as chosen.
            date->setProperty(kChosen, false);
        } else if (auto* plain = qobject_cast<QPlainTextEdit*>(editor)) {
            plain->setPlainText(toEditorText(text));
            // The cursor goes to the end, so typing adds to the text.
            plain->moveCursor(QTextCursor::End);
        } else {
            QStyledItemDelegate::setEditorData(editor, index);
        }
    }

    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override {
        if (auto* box = qobject_cast<QComboBox*>(editor)) {
            // A fixed list with no entry chosen leaves the cell alone, so an off-list value is not
            // overwritten by empty text.
            if (box->isEditable() || box->currentIndex() >= 0) {
                model->setData(index, box->currentText());
            }
        } else if (auto* date = qobject_cast<QDateEdit*>(editor)) {
            if (date->property(kChosen).toBool()) {
                // The same short format as the display format and the parse above, so the written
                // text reads back.
                model->setData(index, QLocale().toString(date->date(), QLocale::ShortFormat));
            }
        } else if (auto* plain = qobject_cast<QPlainTextEdit*>(editor)) {
            // Stored with CR LF breaks, as the files keep them.
            model->setData(index, fromEditorText(plain->toPlainText()));
        } else {
            QStyledItemDelegate::setModelData(editor, model, index);
        }
    }

    QString displayText(const QVariant& value, const QLocale& locale) const override {
        // Cells are drawn with LF breaks, as the editors show them.
        return toEditorText(QStyledItemDelegate::displayText(value, locale));
    }

  protected:
    // In a multi-line editor Enter ends editing (Shift+Enter breaks the line).
    bool eventFilter(QObject* object, QEvent* event) override {
        auto* plain = qobject_cast<QPlainTextEdit*>(object);
        if (plain != nullptr && event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
                !(key->modifiers() & Qt::ShiftModifier)) {
                // Returning true keeps Enter from QPlainTextEdit, which would otherwise insert a
                // line break; Shift+Enter falls through to it.
                emit commitData(plain);
                emit closeEditor(plain, QAbstractItemDelegate::NoHint);
                grid_->advance();
                return true;
            }
        }
        return QStyledItemDelegate::eventFilter(object, event);
    }

  private:
    QWidget* makeEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const {
        // Without a provider this is a default CellEditor, a plain text editor.
        const CellEditor editor = grid_->editorFor(index.row(), index.column());
        switch (editor.kind) {
            case CellEditor::Kind::DropDown: {
                auto* box = new QComboBox(parent);
                box->setEditable(editor.editable);
                box->addItems(editor.items);
                return box;
            }
            case CellEditor::Kind::Date: {
                auto* date = new QDateEdit(parent);
                date->setCalendarPopup(true);
                // The display format matches what setEditorData parses and setModelData writes.
                date->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat));
                // Only a date the user picks or types replaces the cell's text; the date the
                // editor opens at is a starting point, not a choice.
                const auto chosen = [date] { date->setProperty(kChosen, true); };
                // dateChanged also fires on programmatic setDate, hence the reset in
                // setEditorData; textEdited fires only for typing.
                QObject::connect(date, &QDateEdit::dateChanged, date, chosen);
                QObject::connect(date->calendarWidget(), &QCalendarWidget::clicked, date, chosen);
                if (auto* line = date->findChild<QLineEdit*>()) {
                    QObject::connect(line, &QLineEdit::textEdited, date, chosen);
                }
                return date;
            }
            case CellEditor::Kind::Text:
                break;
        }
        // The multi-line setting affects only Text cells.
        if (grid_->multiLine()) {
            auto* text = new QPlainTextEdit(parent);
            text->setTabChangesFocus(true);
            text->setFrameStyle(QFrame::NoFrame);
            text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            // The delegate filters the editor's keys to catch Enter; the const_cast is needed
            // because makeEditor is const.
            text->installEventFilter(const_cast<CellDelegate*>(this));
            // The row grows with the text while it is typed.
            const int row = index.row();
            GridWidget* grid = grid_;
            QObject::connect(text, &QPlainTextEdit::textChanged, text, [text, grid, row] {
                // For a QPlainTextEdit the document height counts lines, not pixels. Example: 3
                // lines with a line spacing of 16 ask for 3*16+8 = 56 pixels.
                const int lines = static_cast<int>(text->document()->size().height());
                const int wanted = lines * text->fontMetrics().lineSpacing() + 8;
                // Rows only grow while typing; the itemChanged handler fits them to the text after
                // the commit.
                if (grid->rowHeight(row) < wanted) {
                    grid->setRowHeight(row, wanted);
                    // Once the editor has its new height, show the text from its first line.
                    QTimer::singleShot(0, text, [text] { text->verticalScrollBar()->setValue(0); });
                }
            });
            return text;
        }
        // This is Qt's default editor for the cell's value; completions and the length limit apply
        // only when it is a QLineEdit.
        QWidget* plain = QStyledItemDelegate::createEditor(parent, option, index);
        if (auto* line = qobject_cast<QLineEdit*>(plain)) {
            if (!editor.completions.isEmpty()) {
                // The completer is parented to the line edit, so it is deleted with it.
                auto* completer = new QCompleter(editor.completions, line);
                completer->setCaseSensitivity(Qt::CaseInsensitive);
                line->setCompleter(completer);
            }
            if (editor.maxLength > 0) {
                // A maxLength of 0 keeps Qt's default limit.
                line->setMaxLength(editor.maxLength);
            }
        }
        return plain;
    }

    GridWidget* grid_;
};

}  // namespace

GridWidget::GridWidget(QWidget* parent) : QTableWidget(parent) {
    setItemDelegate(new CellDelegate(this));
    // The header is shown only by styleHeaderRow when a fixed row exists.
    horizontalHeader()->hide();
    // A header text wider than its column shows its beginning, as the cells do.
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    verticalHeader()->hide();
    setSelectionMode(QAbstractItemView::SingleSelection);
    // AnyKeyPressed starts editing as soon as the user types on a cell.
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed);
    connect(this, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (multiLine_) {
            // Fits the row to the committed text, which also shrinks a row that grew while typing.
            resizeRowToContents(item->row());
        }
    });
    connect(this, &QTableWidget::currentCellChanged, this, [this](int row, int column) {
        // The row is -1 when no cell is current. QTableWidget::edit(index) goes through the
        // virtual edit override, so header rows and canEdit_ still refuse.
        if (alwaysEditsColumn(column) && row >= 0) {
            QTableWidget::edit(model()->index(row, column));
        }
    });
}

void GridWidget::setMultiLine(bool multiLine) {
    multiLine_ = multiLine;
    // Word wrap lets resizeRowToContents measure wrapped text.
    setWordWrap(multiLine);
}

void GridWidget::setAlwaysEdit(bool always, int onlyColumn) {
    alwaysEdit_ = always;
    // A column of -1 means every column; see alwaysEditsColumn.
    alwaysEditColumn_ = onlyColumn;
}

CellEditor GridWidget::editorFor(int row, int column) const {
    return editorProvider_ ? editorProvider_(row, column) : CellEditor{};
}

void GridWidget::editorOpened(QWidget* editor, const QModelIndex& index) {
    editor_ = editor;
    editorIndex_ = index;
}

QWidget* GridWidget::openEditor() const {
    // QPointer turns null once the editor is deleted, and the indexWidget check drops an editor
    // the view no longer holds for that cell.
    return editor_ && editorIndex_.isValid() && indexWidget(editorIndex_) == editor_
               ? editor_.data()
               : nullptr;
}

void GridWidget::commitEditor() {
    if (QWidget* editor = openEditor()) {
        // QAbstractItemView::commitData hands the editor to the delegate's setModelData.
        commitData(editor);
    }
}

void GridWidget::setTable(const metadata::GridTable& table) {
    // The open editor shows a cell of the table being replaced: its text is no longer wanted.
    if (QWidget* editor = openEditor()) {
        // NoHint closes the editor without committing its text.
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
    // Keeps the itemChanged handler from resizing a row for each new item, and currentCellChanged
    // from opening editors mid-rebuild.
    const QSignalBlocker blocker(this);
    clear();
    setColumnCount(table.columns());
    setRowCount(table.rows());
    for (int c = 0; c < table.columns(); ++c) {
        setColumnWidth(c, table.columnWidth(c));
        for (int r = 0; r < table.rows(); ++r) {
            // GridTable is addressed column first.
            setItem(r, c, new QTableWidgetItem(toQString(table.cell(c, r))));
        }
    }
    styleHeaderRow();
    if (multiLine_) {
        // Rows are fitted here once, because itemChanged was blocked above.
        resizeRowsToContents();
    }
    if (currentIndex().isValid() && alwaysEditsColumn(currentIndex().column())) {
        // Reopens an editor on the current cell, in place of the one closed above.
        QTableWidget::edit(currentIndex());
    }
}

metadata::GridTable GridWidget::table() {
    // What the user has typed into the open editor belongs to the table.
    commitEditor();
    metadata::GridTable table(columnCount(), rowCount());
    for (int c = 0; c < columnCount(); ++c) {
        table.setColumnWidth(c, columnWidth(c));
        for (int r = 0; r < rowCount(); ++r) {
            // A cell with no item keeps its value from GridTable's constructor.
            if (const QTableWidgetItem* cell = item(r, c)) {
                table.setCell(c, r, toStdString(cell->text()));
            }
        }
    }
    return table;
}

void GridWidget::loadFile(const std::filesystem::path& path, metadata::GridFlavor flavor) {
    metadata::GridTable grid = table();
    // Loading into the current table keeps the cells the file leaves out. If loadGrid throws,
    // setTable is not reached and the grid stays as it was.
    metadata::loadGrid(grid, path, flavor, multiLine_);
    setTable(grid);
}

void GridWidget::saveFile(const std::filesystem::path& path, metadata::GridFlavor flavor) {
    metadata::saveGrid(table(), path, flavor);
}

void GridWidget::insertRowAtCurrent() {
    metadata::GridTable grid = table();
    // With no current row (-1) the row is inserted at 0; inserting at grid.rows() appends it.
    const int row = std::clamp(currentRow(), 0, grid.rows());
    grid.insertRow(row);
    setTable(grid);
    // The new row becomes current, but never a hidden header row; a column of -1 becomes 0.
    setCurrentCell(std::max(row, fixedRows()), std::max(currentColumn(), 0));
    emit rowsChanged();
}

void GridWidget::deleteCurrentRow() {
    const int row = currentRow();
    // At least one row always stays.
    if (rowCount() <= 1 || row < 0) {
        return;
    }
    metadata::GridTable grid = table();
    grid.removeRow(row);
    setTable(grid);
    // Example: in 5 rows, deleting row 4 leaves 4 rows, and clamp(4, 1, 3) makes row 3 current.
    setCurrentCell(std::clamp(row, fixedRows(), rowCount() - 1), std::max(currentColumn(), 0));
    emit rowsChanged();
}

void GridWidget::styleHeaderRow() {
    // The fixed header row shows in the view's own header, so it stays in sight while the rows
    // scroll; the row itself stays in the table, hidden.
    const bool fixed = fixedRows() > 0;
    horizontalHeader()->setVisible(fixed);
    // With a single row, row 0 is shown again as an ordinary data row.
    setRowHidden(0, fixed);
    if (fixed) {
        QStringList labels;
        for (int c = 0; c < columnCount(); ++c) {
            // A missing item gives an empty label.
            labels << (item(0, c) ? item(0, c)->text() : QString());
        }
        setHorizontalHeaderLabels(labels);
    }
    for (int r = 0; r < rowCount(); ++r) {
        for (int c = 0; c < columnCount(); ++c) {
            QTableWidgetItem* cell = item(r, c);
            if (cell == nullptr) {
                // Every cell gets an item so its flags can be set, and so table(), copy and paste
                // find one.
                cell = new QTableWidgetItem;
                setItem(r, c, cell);
            }
            const bool header = r < fixedRows();
            // Header cells can be neither selected nor edited. canEdit_ is checked in edit, not
            // stored in the flags.
            cell->setFlags(header
                               ? (Qt::ItemIsEnabled)
                               : (Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable));
        }
    }
}

bool GridWidget::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
    // Every way of starting an edit passes through here, including always-edit and the Enter
    // handling.
    if (index.row() < fixedRows() || (canEdit_ && !canEdit_(index.row(), index.column()))) {
        return false;
    }
    return QTableWidget::edit(index, trigger, event);
}

void GridWidget::advance() {
    int row = currentRow();
    int column = currentColumn() + 1;
    // Past the last column, the move wraps to column 0 of the next row. Example: the last column
    // of row 3 goes to row 4, column 0.
    if (column >= columnCount()) {
        column = 0;
        ++row;
    }
    if (row >= rowCount()) {
        // The row is appended without setTable. When the grid had a single row, the new row makes
        // row 0 the hidden header.
        insertRow(rowCount());
        styleHeaderRow();
        emit rowsChanged();
    }
    setCurrentCell(row, column);
}

void GridWidget::copyCell() {
    if (const QTableWidgetItem* cell = currentItem()) {
        // The clipboard gets LF breaks, as the editors use.
        QApplication::clipboard()->setText(toEditorText(cell->text()));
    }
}

void GridWidget::pasteCell() {
    // Only cells with ItemIsEditable take a paste, which excludes header cells.
    if (QTableWidgetItem* cell = currentItem(); cell && (cell->flags() & Qt::ItemIsEditable)) {
        // Clipboard text is stored with CR LF breaks.
        cell->setText(fromEditorText(QApplication::clipboard()->text()));
    }
}

void GridWidget::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        copyCell();
    } else if (event->matches(QKeySequence::Paste)) {
        pasteCell();
    } else if (event->matches(QKeySequence::Cut)) {
        copyCell();
        if (QTableWidgetItem* cell = currentItem(); cell && (cell->flags() & Qt::ItemIsEditable)) {
            // Cut clears the cell only after its text is on the clipboard, and only in an editable
            // cell.
            cell->setText({});
        }
    } else if (advanceOnEnter_ &&
               (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
               state() != QAbstractItemView::EditingState) {
        advance();
    } else {
        QTableWidget::keyPressEvent(event);
        // The base class decides whether the event is accepted.
        return;
    }
    // Keys handled above are accepted, so they do not reach the parent.
    event->accept();
}

}  // namespace vel::app
