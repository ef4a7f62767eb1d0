/*
 * Builds the metadata panel's widgets (subject row, tag row with check boxes, row and clear
 * buttons and schema box, then the grid) and wires them to the metadata rules. Each grid command
 * closes any open editor and reads the whole grid into a metadata::GridTable with table(); a
 * metadata function changes that copy, and setGrid writes it back. filling_ is raised around every
 * write made by code, so cellChanged ignores it, and only edits that cellEditChangesMetadata
 * counts emit edited(). The schema folder supplies the schema list, the rows and the field kinds,
 * and fieldKinds_ then decides which editor each cell gets. The settings object is shared by
 * reference, so a protect-name change made here is written straight into it, and protectionChanged
 * tells other views to refresh.
 */
#include "app/velpack/metadata_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/common/grid_widget.h"
#include "app/common/guarded.h"
#include "app/common/qt_text.h"
#include "app/velpack/icons.h"
#include "metadata/grid_file.h"

namespace vel::app {

namespace {

// A picture with the hint as tooltip and name for screen readers.
QToolButton* toolButton(QWidget* parent, const char* name, const QString& text, const QString& hint,
                        const char* icon) {
    // The button style shows only the icon, so the hint carries the meaning; it is trimmed for the
    // accessible name because some hints end in a space, as the Clear button's does.
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(text);
    button->setToolTip(hint);
    button->setAccessibleName(hint.trimmed());
    button->setIcon(themedIcon(icon));
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    return button;
}

}  // namespace

// schemas_ is built from programFolder_, not from the parameter, which has already been moved
// from; this works only because programFolder_ is declared before schemas_ in the class.
MetadataPanel::MetadataPanel(Mode mode, std::filesystem::path programFolder,
                             platform::UserMessages& messages, platform::VelpackSettings& settings,
                             metadata::UsedValues& used, QWidget* parent)
    : QWidget(parent),
      mode_(mode),
      programFolder_(std::move(programFolder)),
      messages_(messages),
      settings_(settings),
      used_(used),
      schemas_(programFolder_, messages) {
    auto* layout = new QVBoxLayout(this);
    // No margins, so the panel lines up with the page or dialog that holds it.
    layout->setContentsMargins(0, 0, 0, 0);

    auto* subjectGroup = new QGroupBox("Custom Subject ", this);
    auto* subjectRow = new QHBoxLayout(subjectGroup);
    subjectLabel_ = new QLabel(subjectGroup);
    subjectLabel_->setObjectName("mtn");
    subjectLabel_->setToolTip("Controlled Vocabulary Subject");
    subject_ = new QLineEdit(subjectGroup);
    subject_->setObjectName("Edit15");
    subject_->setAccessibleName("Custom Subject");
    auto* select = new QPushButton("...", subjectGroup);
    select->setObjectName("Button2");
    select->setToolTip("Select subject(s)");
    select->setAccessibleName("Select subject(s)");
    select->setMaximumWidth(32);
    auto* trees = new QPushButton("Edit Subject List", subjectGroup);
    trees->setObjectName("stms");
    trees->setToolTip("Edit/Create subject lists");
    subjectRow->addWidget(subjectLabel_);
    subjectRow->addWidget(subject_, 1);
    subjectRow->addWidget(select);
    subjectRow->addWidget(trees);
    layout->addWidget(subjectGroup);

    auto* tagGroup =
        new QGroupBox(mode == Mode::Package ? " Package Meta Tags " : " Document Meta Tags ", this);
    auto* tagRow = new QHBoxLayout(tagGroup);
    autoSize_ = new QCheckBox("Auto Si&ze", tagGroup);
    autoSize_->setObjectName("CheckBox2");
    autoSize_->setToolTip("Auto Size Columns");
    multiLine_ = new QCheckBox("&Multi-Line", tagGroup);
    multiLine_->setObjectName("CheckBox3");
    multiLine_->setToolTip("Multi Line View");
    protectName_ = new QCheckBox("&Protect Name", tagGroup);
    protectName_->setObjectName("CheckBox4");
    protectName_->setToolTip("Prevent The Meta Tag Name from being overwritten");
    auto* addRow = toolButton(tagGroup, "AddRow", "+", "Add Row", "edit-table-insert-row-below");
    auto* deleteRow = toolButton(tagGroup, "DeleteRow", "-", "Delete Row", "edit-table-delete-row");
    auto* clear = toolButton(tagGroup, "btnClearcell", "Clear",
                             "Clear the either the current value or all the values ", "edit-clear");
    // With MenuButtonPopup, a click on the button's main part clears the current value, and its
    // arrow opens this menu with both choices.
    auto* clearMenu = new QMenu(clear);
    QAction* clearCurrent = clearMenu->addAction("Clear Current Value");
    clearCurrent->setObjectName("ClearCurrentValue");
    QAction* clearAll = clearMenu->addAction("Clear All Values");
    clearAll->setObjectName("ClearAllValues1");
    clear->setMenu(clearMenu);
    clear->setPopupMode(QToolButton::MenuButtonPopup);
    schema_ = new QComboBox(tagGroup);
    schema_->setObjectName("scname");
    // An editable box with NoInsert keeps typed names out of the list, but currentText still
    // returns the typed name, which schemaName reads.
    schema_->setEditable(true);
    schema_->setToolTip("Select Schema with which to work");
    schema_->setAccessibleName("Select Schema");
    schema_->setMinimumWidth(160);
    schema_->setInsertPolicy(QComboBox::NoInsert);
    tagRow->addWidget(autoSize_);
    tagRow->addWidget(multiLine_);
    tagRow->addWidget(protectName_);
    tagRow->addWidget(addRow);
    tagRow->addWidget(deleteRow);
    tagRow->addWidget(clear);
    tagRow->addStretch(1);
    tagRow->addWidget(new QLabel("Select Schema", tagGroup));
    tagRow->addWidget(schema_);
    layout->addWidget(tagGroup);

    grid_ = new GridWidget(this);
    grid_->setObjectName("grid1");
    grid_->setColumnCount(metadata::kMetadataColumns);
    grid_->verticalHeader()->setDefaultSectionSize(metadata::kRowHeight);
    // Called for each cell as editing starts; it reads the whole grid so that selectCellEditor can
    // look at the row's name in column 0 together with fieldKinds_ and the program's data folder.
    grid_->setEditorProvider([this](int row, int column) {
        CellEditor editor;
        const metadata::GridTable current = table();
        const metadata::CellEditorChoice choice =
            metadata::selectCellEditor(fieldKinds_, current, column, row, programFolder_ / "data");
        switch (choice.kind) {
            case metadata::CellEditorKind::DropDown:
                editor.kind = CellEditor::Kind::DropDown;
                for (const std::string& item : choice.items) {
                    editor.items << toQString(item);
                }
                break;
            case metadata::CellEditorKind::Date:
                editor.kind = CellEditor::Kind::Date;
                break;
            case metadata::CellEditorKind::Text:
                // Text cells in the value column get completions from values used before for the
                // field named in column 0 of the same row; cell takes the column first, then the
                // row.
                if (column == 1 && row < current.rows()) {
                    for (const std::string& value : used_.forField(current.cell(0, row))) {
                        editor.completions << toQString(value);
                    }
                }
                break;
        }
        return editor;
    });
    // Only the name column (0) is locked, and the setting is read at each edit, so toggling
    // Protect Name takes effect without rebuilding the grid.
    grid_->setCanEdit([this](int, int column) { return column != 0 || !settings_.protectName; });
    layout->addWidget(grid_, 1);
    // Columns start stretched; applySettings switches them to auto-size if the settings ask for
    // it.
    setAutoSize(false);

    // textEdited fires only on typing, so setSubject filling the field never counts as an edit.
    connect(subject_, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (metadata::subjectEditChangesMetadata(toStdString(text))) {
            emit edited();
        }
    });
    connect(select, &QPushButton::clicked, this, &MetadataPanel::subjectSelectorRequested);
    connect(trees, &QPushButton::clicked, this, &MetadataPanel::subjectTreeRequested);
    // clicked, unlike toggled, does not fire for setChecked, so the setChecked calls in
    // setAutoSize and setMultiLine do not loop back here.
    connect(autoSize_, &QCheckBox::clicked, this, [this](bool on) { setAutoSize(on); });
    connect(multiLine_, &QCheckBox::clicked, this, [this](bool on) {
        setMultiLine(on, on ? metadata::kMultiLineRowHeight : metadata::kRowHeight);
    });
    connect(protectName_, &QCheckBox::clicked, this, [this](bool on) {
        settings_.protectName = on;
        emit protectionChanged();
    });
    // Row 0 is never a data row here (cellChanged and clearing skip it), so the insert position is
    // at least 1; with no current row (-1) the new row goes at 1, and the new current cell is
    // clamped to the last row.
    connect(addRow, &QToolButton::clicked, this, [this] {
        closeEditor();
        metadata::GridTable current = table();
        const int row = std::max(grid_->currentRow(), 1);
        metadata::addMetadataRow(current, row);
        setGrid(current);
        grid_->setCurrentCell(std::min(row, grid_->rowCount() - 1), 0);
    });
    // After a delete the cursor stays on the same index, clamped to the data rows: deleting row 4
    // of a five-row grid leaves four rows and selects row 3; with only row 0 left nothing is
    // selected.
    connect(deleteRow, &QToolButton::clicked, this, [this] {
        closeEditor();
        metadata::GridTable current = table();
        const int row = grid_->currentRow();
        metadata::deleteMetadataRow(current, row);
        setGrid(current);
        if (grid_->rowCount() > 1) {
            grid_->setCurrentCell(std::clamp(row, 1, grid_->rowCount() - 1), 0);
        }
    });
    // Clears only the value column of a data row, and under filling_, so cellChanged returns early
    // and this clear does not emit edited.
    const auto clearCurrentValue = [this] {
        const int row = grid_->currentRow();
        if (row < 1 || row >= grid_->rowCount()) {
            return;
        }
        closeEditor();
        filling_ = true;
        grid_->item(row, 1)->setText({});
        filling_ = false;
    };
    connect(clear, &QToolButton::clicked, this, clearCurrentValue);
    connect(clearCurrent, &QAction::triggered, this, clearCurrentValue);
    connect(clearAll, &QAction::triggered, this, [this] {
        // With fewer than two rows only row 0 exists, so there are no values to clear.
        if (grid_->rowCount() < 2) {
            return;
        }
        closeEditor();
        metadata::GridTable current = table();
        metadata::clearAllValues(current);
        setGrid(current);
    });
    // activated fires only for a choice made by the user, not for setCurrentText; chooseSchema
    // runs inside runGuarded, which is given messages_.
    connect(schema_, &QComboBox::activated, this,
            [this] { runGuarded(messages_, [this] { chooseSchema(); }); });
    // itemChanged also fires for every item that setTable writes; cellChanged drops those through
    // filling_.
    connect(grid_, &QTableWidget::itemChanged, this,
            [this](QTableWidgetItem* item) { cellChanged(item->row(), item->column()); });
    refreshSubjectLabel();
}

// The open editor's text is committed first, so a table() read right after includes it; a
// persistent editor at the current cell is then closed, and focus returns to the grid.
void MetadataPanel::closeEditor() {
    grid_->commitEditor();
    if (QWidget* editor = grid_->indexWidget(grid_->currentIndex())) {
        grid_->closePersistentEditor(grid_->currentItem());
        (void)editor;
    }
    grid_->setFocus();
}

void MetadataPanel::reloadFieldKinds() {
    // An empty result from checkSafeName means the name passed; any other name empties the field
    // kinds instead of loading them.
    if (metadata::checkSafeName(schemaName(), "schema").empty()) {
        schemas_.loadFieldKinds(schemaName(), fieldKinds_);
    } else {
        fieldKinds_ = metadata::GridTable();
    }
}

void MetadataPanel::cellChanged(int row, int column) {
    // Row 0 and code-driven fills are ignored; any other change reads the whole table and lets
    // cellEditChangesMetadata decide whether this edit counts.
    if (filling_ || row < 1) {
        return;
    }
    const metadata::GridTable current = table();
    const std::string text = current.cell(column, row);
    if (metadata::cellEditChangesMetadata(current, column, row, text)) {
        emit edited();
    }
}

void MetadataPanel::setGrid(const metadata::GridTable& table) {
    // filling_ must stay set for the whole setTable, which changes many items and fires
    // itemChanged for each.
    filling_ = true;
    grid_->setTable(table);
    filling_ = false;
    // The protect box is refreshed here because a grid fill may follow a change to the shared
    // setting.
    refreshProtection();
}

metadata::GridTable MetadataPanel::table() const {
    return grid_->table();
}

std::string MetadataPanel::subject() const {
    return toStdString(subject_->text());
}

void MetadataPanel::setSubject(const std::string& text) {
    subject_->setText(toQString(text));
}

std::string MetadataPanel::schemaName() const {
    return toStdString(schema_->currentText());
}

void MetadataPanel::setSchemaName(const std::string& name) {
    schema_->setCurrentText(toQString(name));
}

void MetadataPanel::refreshSubjectLabel() {
    subjectLabel_->setText(settings_.customSubjectName ? toQString(settings_.subjectMetaName)
                                                       : QString("Subject"));
}

void MetadataPanel::refreshProtection() {
    // The dialog's box starts unchecked whatever the shared setting says; the Normal tab's box
    // shows the setting.
    if (mode_ == Mode::Package) {
        protectName_->setChecked(settings_.protectName);
    }
}

void MetadataPanel::fillSchemaList(bool writeNames) {
    // clear() drops the current text, so it is saved first and put back afterwards, even when the
    // name is not in the new list.
    const QString text = schema_->currentText();
    const std::vector<std::string> names =
        writeNames ? schemas_.listAndWriteNames() : schemas_.list();
    schema_->clear();
    for (const std::string& name : names) {
        schema_->addItem(toQString(name));
    }
    schema_->setCurrentText(text);
}

void MetadataPanel::setAutoSize(bool on) {
    autoSize_->setChecked(on);
    // Auto-size fits columns to their contents; otherwise the columns share the grid's width.
    grid_->horizontalHeader()->setSectionResizeMode(on ? QHeaderView::ResizeToContents
                                                       : QHeaderView::Stretch);
}

void MetadataPanel::setMultiLine(bool on, int rowHeight) {
    multiLine_->setChecked(on);
    grid_->setMultiLine(on);
    // The default height applies only to rows added later, so every existing row is set too; in
    // multi-line mode the rows then grow to fit their text.
    grid_->verticalHeader()->setDefaultSectionSize(rowHeight);
    for (int row = 0; row < grid_->rowCount(); ++row) {
        grid_->setRowHeight(row, rowHeight);
    }
    if (on) {
        grid_->resizeRowsToContents();
    }
}

void MetadataPanel::applySettings() {
    // autosize is optional: with no stored value the box keeps its current state.
    if (settings_.autosize) {
        setAutoSize(*settings_.autosize);
    }
    setMultiLine(settings_.multiline,
                 settings_.multiline ? metadata::kStartMultiLineRowHeight : metadata::kRowHeight);
    refreshProtection();
    refreshSubjectLabel();
    // A first start describes packages with the schema supplied with the program.
    const std::string name =
        !settings_.schema.empty() || !schemas_.exists("default") ? settings_.schema : "default";
    if (!name.empty()) {
        setSchemaName(name);
        metadata::GridTable current = table();
        // An empty table gets the full column count and one row before the schema is loaded over
        // it.
        if (current.columns() == 0) {
            current.resize(metadata::kMetadataColumns, 1);
        }
        schemas_.loadOver(name, current, fieldKinds_, settings_.multiline);
        setGrid(current);
    }
    // Stretch is set again whenever auto-size is off, including when the optional setting left
    // setAutoSize uncalled.
    if (!autoSize_->isChecked()) {
        grid_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    }
}

void MetadataPanel::chooseSchema() {
    const std::string name = schemaName();
    // With no schema named (one was just deleted) the rows stay for the document's values.
    metadata::GridTable current =
        name.empty() ? table() : metadata::GridTable(metadata::kMetadataColumns, 1);
    // If the schema cannot be chosen the grid falls back to a single empty row.
    if (!schemas_.choose(name, current, fieldKinds_, multiLine_->isChecked())) {
        current = metadata::GridTable(metadata::kMetadataColumns, 1);
    }
    setGrid(current);
    // Auto-size is applied again so the columns fit the new rows.
    if (autoSize_->isChecked()) {
        setAutoSize(true);
    }
    // Only the document dialog's panel records its schema here; the package schema is left
    // untouched.
    if (mode_ == Mode::Document) {
        settings_.documentSchema = name;
    }
}

void MetadataPanel::loadValues(pugi::xml_node container) {
    // A null node leaves the grid and subject unchanged.
    if (!container) {
        return;
    }
    metadata::GridTable current = table();
    std::string text = subject();
    // The current rows and subject go in, so loadMetaValues fills values into the schema's rows,
    // matching the subject by the configured subject meta name.
    metadata::loadMetaValues(container, current, text, settings_.subjectMetaName);
    // setGrid and setSubject are used, so loading values counts as no edit.
    setGrid(current);
    setSubject(text);
}

}  // namespace vel::app
