#pragma once

#include <QPersistentModelIndex>
#include <QPointer>
#include <QStringList>
#include <QTableWidget>
#include <filesystem>
#include <functional>

#include "metadata/grid_file.h"
#include "metadata/grid_table.h"

namespace vel::app {

// The editor a cell gets, chosen by the grid's owner.
struct CellEditor {
    enum class Kind { Text, DropDown, Date };
    Kind kind = Kind::Text;
    QStringList items;             // the entries of a drop-down list, which accepts only them...
    bool editable = false;         // ...unless other text may be typed in it too
    QStringList completions = {};  // offered while a single-line text is typed
    int maxLength = 0;             // characters a single-line text takes; 0 for any number
};

// A grid whose row 0 is a fixed header row (while there is more than one row), shown and
// edited in Qt's item views and exchanged with the core as a GridTable.
class GridWidget : public QTableWidget {
    Q_OBJECT

  public:
    explicit GridWidget(QWidget* parent = nullptr);

    // Replacing the table drops the text of an open editor; reading it first commits that text.
    void setTable(const metadata::GridTable& table);
    metadata::GridTable table();
    // Writes the open editor's text into its cell; the editor stays open.
    void commitEditor();

    // Grid files: loading keeps the cells the file does not mention; both throw
    // metadata::GridFileError with the program's message.
    void loadFile(const std::filesystem::path& path, metadata::GridFlavor flavor);
    void saveFile(const std::filesystem::path& path, metadata::GridFlavor flavor);

    // Inserts an empty row at the current row (it and the rows below move down), or removes
    // the current row while more than one is left.
    void insertRowAtCurrent();
    void deleteCurrentRow();

    // Multi-line cells: the editor takes line breaks (Shift+Enter) and rows grow with text.
    void setMultiLine(bool multiLine);
    bool multiLine() const { return multiLine_; }
    // Enter commits and moves to the next cell, left to right, adding a row after the last.
    void setAdvanceOnEnter(bool advance) { advanceOnEnter_ = advance; }
    // The editor opens as soon as a cell becomes current (only in `onlyColumn` when given).
    void setAlwaysEdit(bool always, int onlyColumn = -1);
    void setEditorProvider(std::function<CellEditor(int row, int column)> provider) {
        editorProvider_ = std::move(provider);
    }
    CellEditor editorFor(int row, int column) const;
    // Asked before an editor opens on a data cell; false keeps the cell read-only.
    void setCanEdit(std::function<bool(int row, int column)> canEdit) {
        canEdit_ = std::move(canEdit);
    }
    // Whether the user may change a cell's text (typing, cutting or pasting into it).
    bool canEditCell(int row, int column) const {
        return row >= fixedRows() && (!canEdit_ || canEdit_(row, column));
    }

    int fixedRows() const { return rowCount() > 1 ? 1 : 0; }
    // Moves to the next cell as Enter does.
    void advance();
    // The delegate reports each editor it makes.
    void editorOpened(QWidget* editor, const QModelIndex& index);

  signals:
    void rowsChanged();

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;

  private:
    // The editor open on a cell, if any.
    QWidget* openEditor() const;
    void styleHeaderRow();
    void copyCell();
    void pasteCell();

    bool multiLine_ = false;
    bool advanceOnEnter_ = false;
    bool alwaysEdit_ = false;
    int alwaysEditColumn_ = -1;
    bool alwaysEditsColumn(int column) const {
        return alwaysEdit_ && column >= 0 && (alwaysEditColumn_ < 0 || column == alwaysEditColumn_);
    }
    std::function<CellEditor(int, int)> editorProvider_;
    std::function<bool(int, int)> canEdit_;
    QPointer<QWidget> editor_;
    QPersistentModelIndex editorIndex_;
};

}  // namespace vel::app
