/*
 * Builds two dialogs over one metadata::CustomFieldEditor core. TSbld owns the core and edits a
 * schema in a grid. The single TSrchFrm2 it creates holds a reference to that core and edits the
 * lookup lines of one field. New and Open let the core fill a copy of the grid's table, which is
 * then written back. Save and Save As only hand the table to the core. Clicking column 2 in any
 * row after the first loads that field's lookup file into the TSrchFrm2 and shows it modally.
 */
#include "app/velpack/custom_field_editor.h"

#include <QAction>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QToolBar>
#include <QVBoxLayout>

#include "app/common/grid_widget.h"
#include "app/common/help_topics.h"
#include "app/common/qt_dialogs.h"
#include "app/common/qt_text.h"
#include "app/velpack/icons.h"
#include "engine/text_util.h"

namespace fs = std::filesystem;

namespace vel::app {

TSrchFrm2::TSrchFrm2(QWidget* parent, metadata::CustomFieldEditor& core, const fs::path& helpFile)
    : QDialog(parent), core_(core) {
    setObjectName("TSrchFrm2");
    setWindowTitle("Custom Field Data Editor");
    resize(460, 380);
    auto* layout = new QVBoxLayout(this);
    auto* bar = new QToolBar(this);
    // Pictures with the hints as tooltips: the path field takes the toolbar's width.
    bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // The field is read-only because it only reports which file openFile loaded. Save writes the
    // text back to that same path.
    path_ = new QLineEdit(this);
    path_->setObjectName("ComboBox1");
    path_->setReadOnly(true);
    path_->setMinimumWidth(220);
    path_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    path_->setAccessibleName("Lookup data file");
    bar->addWidget(path_);
    text_ = new QPlainTextEdit(this);
    text_->setObjectName("terms1");
    text_->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Each tool is an icon-only toolbar action whose tooltip repeats its caption. The dialog is
    // the connection context, so the slot is dropped when the dialog is destroyed.
    const auto tool = [&](const char* name, const QString& text, const char* icon,
                          const std::function<void()>& run) {
        QAction* action = bar->addAction(themedIcon(icon), text);
        action->setObjectName(name);
        action->setToolTip(text);
        connect(action, &QAction::triggered, this, run);
    };
    tool("ctButton", "Cut", "edit-cut", [this] { text_->cut(); });
    tool("cpButton", "Copy", "edit-copy", [this] { text_->copy(); });
    tool("ptButton", "Paste", "edit-paste", [this] { text_->paste(); });
    tool("SaveButton", "Save", "document-save", [this] {
        // The text is split into lines and saved to the path that openFile last set. Before any
        // openFile the field, and so the path, is empty.
        core_.saveLookupData(engine::splitLines(toStdString(text_->toPlainText())),
                             toPath(path_->text()));
    });
    tool("ExitButton", "Exit", "application-exit", [this] { accept(); });
    // helpFile is captured by value because the constructor's parameter is a reference that need
    // not outlive the dialog.
    tool("HelpButton", "Help", "help-contents",
         [this, helpFile] { showHelpTopic(this, helpFile, help::kCustomFieldData); });
    layout->addWidget(bar);
    layout->addWidget(text_, 1);
}

void TSrchFrm2::openFile(const fs::path& path) {
    path_->setText(fromPath(path));
    QString text;
    // Every line gets a trailing newline, and chop(1) then removes the last one, so the editor
    // does not end in a blank line. For example, lines "a" and "b" give "a\nb\n" and then "a\nb".
    // With no lines, chop on the empty string leaves it empty.
    for (const std::string& line : metadata::CustomFieldEditor::loadLookupData(path)) {
        text += toQString(line) + "\n";
    }
    text.chop(1);
    text_->setPlainText(text);
}

TSbld::TSbld(QWidget* parent, const fs::path& programFolder, platform::UserMessages& messages,
             platform::FileChooser& files)
    : QDialog(parent), core_(programFolder, messages, files) {
    setObjectName("TSbld");
    setWindowTitle("Custom Field Editor");
    resize(480, 360);
    auto* layout = new QVBoxLayout(this);
    auto* menus = new QMenuBar(this);
    layout->setMenuBar(menus);
    auto* bar = new QToolBar(this);
    // Pictures with the hints as tooltips; the menus carry the captions.
    bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    layout->addWidget(bar);
    grid_ = new GridWidget(this);
    grid_->setObjectName("cgrid");
    grid_->setTable(metadata::CustomFieldEditor::initialGrid());
    grid_->horizontalHeader()->setStretchLastSection(false);
    // Column 0 caps names at 30 characters. Column 1 offers a drop-down of three kinds but stays
    // free to type in. Every other column gets a default CellEditor.
    grid_->setEditorProvider([](int, int column) {
        CellEditor editor;
        if (column == 0) {
            editor.maxLength = 30;
        } else if (column == 1) {
            // Other text may be typed; only the offered kinds change the grids' editors.
            editor.kind = CellEditor::Kind::DropDown;
            editor.editable = true;
            editor.items = {"DropDown", "Date", "Normal"};
        }
        return editor;
    });
    layout->addWidget(grid_, 1);
    data_ = new TSrchFrm2(this, core_, programFolder / help::kVelpackBook);

    const auto act = [&](const char* name, const QString& text, const QString& hint,
                         const std::function<void()>& run) {
        auto* action = new QAction(text, this);
        action->setObjectName(name);
        action->setToolTip(hint);
        connect(action, &QAction::triggered, this, run);
        return action;
    };
    // withTable turns a core member that reads the grid's table into a slot. Its bool result is
    // discarded, and the grid itself is never changed by Save or Save As.
    const auto withTable =
        [this](bool (metadata::CustomFieldEditor::*command)(const metadata::GridTable&)) {
            return [this, command] { (core_.*command)(grid_->table()); };
        };
    QAction* newSchema = act("BtnNew", "New ...", "Create New Schema", [this] {
        metadata::GridTable table = grid_->table();
        core_.newSchema(table);
        grid_->setTable(table);
    });
    QAction* open = act("BtnOpen", "Open ...", "Open Existing Schema", [this] {
        metadata::GridTable table = grid_->table();
        // The grid is replaced only when open returns true, so a false result leaves the schema on
        // screen untouched.
        if (core_.open(table)) {
            grid_->setTable(table);
        }
    });
    QAction* save = act("BtnSave", "Save ...", "Save Current Schema",
                        withTable(&metadata::CustomFieldEditor::save));
    QAction* saveAs =
        act("SaveAs1", "Save As ...", "Save As", withTable(&metadata::CustomFieldEditor::saveAs));
    QAction* deleteRow =
        act("BtnDelete", "Delete Row", "Delete Row", [this] { grid_->deleteCurrentRow(); });
    QAction* addRow = act("BtnAdd", "Add Row", "Add Row", [this] { grid_->insertRowAtCurrent(); });
    QAction* exit = act("BtnExit", "E&xit", "Exit the Custom Field Editor", [this] { accept(); });
    const fs::path helpFile = programFolder / help::kVelpackBook;
    QAction* help =
        act("BtnHelp", "Using the Custom Field Editor", "Help with the custom field editor",
            [this, helpFile] { showHelpTopic(this, helpFile, help::kCustomFieldEditor); });
    // messages is captured by reference, so the UserMessages object must outlive this dialog.
    QAction* about = act("About1", "About", "About", [this, &messages] {
        messages.show(platform::MessageKind::Information, "Custom Field Editor\nVersion 1.01",
                      platform::MessageButtons::Ok);
    });
    QMenu* file = menus->addMenu("&File");
    file->addActions({newSchema, open, save, saveAs});
    file->addSeparator();
    file->addAction(exit);
    menus->addMenu("Help")->addActions({help, about});
    // Icons are set after the menus exist, and each action is shared between menu and toolbar.
    // Save As and About get icons here even though the toolbar below leaves them out.
    const std::pair<QAction*, const char*> pictures[] = {{newSchema, "document-new"},
                                                         {open, "document-open"},
                                                         {save, "document-save"},
                                                         {saveAs, "document-save-as"},
                                                         {deleteRow, "edit-table-delete-row"},
                                                         {addRow, "edit-table-insert-row-below"},
                                                         {exit, "application-exit"},
                                                         {help, "help-contents"},
                                                         {about, "help-about"}};
    for (const auto& [action, icon] : pictures) {
        action->setIcon(themedIcon(icon));
    }
    bar->addActions({newSchema, open, save, deleteRow, addRow, exit, help});

    // Selecting a cell of the Edit column opens the field's lookup data.
    connect(grid_, &QTableWidget::cellClicked, this, [this](int, int column) {
        if (column == 2) {
            editLookupData();
        }
    });
}

TSbld::~TSbld() = default;

void TSbld::editLookupData() {
    const int row = grid_->currentRow();
    // The column is checked again because editLookupData is public and may be called without a
    // click. Row 0 is never a field, so rows below 1 are ignored.
    if (grid_->currentColumn() != 2 || row < 1) {
        return;
    }
    const QTableWidgetItem* name = grid_->item(row, 0);
    // A row whose name cell has no item passes an empty name. Whenever the core returns no path,
    // no dialog opens.
    const auto path = core_.lookupDataPath(name ? toStdString(name->text()) : std::string());
    if (!path) {
        return;
    }
    data_->openFile(*path);
    // exec blocks until the lookup dialog closes. The same TSrchFrm2 is reused for every field,
    // which relies on openFile replacing both the path and the text.
    data_->exec();
}

}  // namespace vel::app
