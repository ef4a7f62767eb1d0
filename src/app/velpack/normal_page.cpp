/*
 * Runs the Normal tab of the package window: a MetadataPanel for the <PackageMetadata> element
 * with its schema toolbar, above a list of the included files. The constructor registers the tab's
 * commands in the shared ActionTable and follows WindowSession signals to refill the list and the
 * grid. The files list is built from one of three sources: a V3 content tree, a V2 document list,
 * or the editor's own file rows. Each row's UserRole index is what the remove and metadata
 * commands act on. Changes to the document go through session_.requestEdit with a label, the nodes
 * touched and a function. leave and enter keep the grid and the document in step through
 * noteMetadataChanged and noteMetadataSettled.
 */
#include "app/velpack/normal_page.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>
#include <QSplitter>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/common/grid_widget.h"
#include "app/common/help_topics.h"
#include "app/common/qt_dialogs.h"
#include "app/common/qt_text.h"
#include "app/velpack/custom_field_editor.h"
#include "app/velpack/document_metadata_dialog.h"
#include "app/velpack/icons.h"
#include "app/velpack/metadata_panel.h"
#include "app/velpack/subject_windows.h"
#include "packaging/batch_build.h"

namespace vel::app {

using platform::MessageButtons;
using platform::MessageKind;

// The command names given here are the keys that actions[...] and updateActions look up later, so
// renaming one means renaming it in both places.
NormalPage::NormalPage(WindowSession& session, ActionTable& actions)
    : Page(session), actions_(actions) {
    const CommandMaker command(actions, this, session_, this);
    command("SelectFiles1", "Add &File(s)...", "Add files to the package definition", "list-add",
            &NormalPage::SelectFiles1Click);
    command("RemoveFile2", "&Remove File...", "Remove files from the package definition",
            "list-remove", &NormalPage::RemoveFile2Click);
    command("RemoveFile1", "Remove File...", "Remove the selected file", {},
            &NormalPage::RemoveFile1Click);
    command("EditDocumentMetadata1", "Edit Document Metadata...", "Edit document metadata", {},
            &NormalPage::FilesListViewDblClick);
    command("IncludedFiles1", "&Included Files List", "Show or hide the included files", {},
            &NormalPage::IncludedFiles1Click)
        ->setCheckable(true);
    command("CustomFieldEditor1", "Custom Field Editor...", "Custom field editor", {},
            &NormalPage::CustomFieldEditor1Click);
    // AddFiles2 belongs only to the context menu. updateActions finds it by its object name and
    // gives it SelectFiles1's enabled state.
    filesMenu_ = new QMenu(this);
    auto* addFiles = filesMenu_->addAction("Add File(s)...");
    addFiles->setObjectName("AddFiles2");
    connect(addFiles, &QAction::triggered, this,
            [this] { session_.guarded([this] { SelectFiles1Click(); }); });
    filesMenu_->addAction(actions["EditDocumentMetadata1"]);
    filesMenu_->addAction(actions["RemoveFile1"]);
    // Recomputing the enabled states just before the menu shows keeps Remove and Edit in line with
    // the current row.
    connect(filesMenu_, &QMenu::aboutToShow, this, [this] { emit session_.actionsStale(); });
    buildWidgets();

    // Rebuilt only while this page is current, because enter rebuilds the list on arrival anyway.
    // filesListStale, by contrast, rebuilds in every case.
    connect(&session_, &WindowSession::filesChanged, this, [this] {
        if (isCurrentPage()) {
            RebuildFilesList();
        }
    });
    connect(&session_, &WindowSession::filesListStale, this, &NormalPage::RebuildFilesList);
    // Before a native document loads, the metadata area is shown and the subject is cleared.
    // nativeDocumentReady then chooses a schema and loads the values.
    connect(&session_, &WindowSession::nativeDocumentStarting, this, [this] {
        setMetadataShown(true);
        metadata_->setSubject({});
    });
    connect(&session_, &WindowSession::nativeDocumentReady, this, &NormalPage::nativeDocumentReady);
    // Only focus inside this page is recorded. lastControl reads it for the Edit menu, since an
    // open menu takes the focus away.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (now && isAncestorOf(now)) {
            lastFocus_ = now;
        }
    });
}

// Makes the dialog that CustomFieldEditor1Click opens, so this must run before that command. The
// schema list is then filled before the saved settings are applied to it.
void NormalPage::loadSchemas() {
    customFields_ = new TSbld(window(), session_.programFolder, session_.messages, session_.files);
    metadata_->fillSchemaList(true);
    metadata_->applySettings();
}

void NormalPage::buildWidgets() {
    // The metadata grid's place above the included-files pane.
    auto* layout = new QVBoxLayout(this);
    auto* splitter = new QSplitter(Qt::Vertical, this);
    metadataArea_ = new QWidget(this);
    metadataArea_->setObjectName("metadataArea");
    auto* metadataLayout = new QHBoxLayout(metadataArea_);
    metadataLayout->setContentsMargins(0, 0, 0, 0);
    metadata_ = new MetadataPanel(MetadataPanel::Mode::Package, session_.programFolder,
                                  session_.messages, session_.settings, usedValues_, metadataArea_);
    metadataLayout->addWidget(metadata_, 1);
    auto* note = new QLabel(
        "Package meta tags describe the whole package. Choose a schema to get its tags with "
        "their default values, type the values, then press Apply Changes to write them into "
        "the <PackageMetadata> element. Save Schema keeps the tags and values as defaults.",
        metadataArea_);
    note->setObjectName("metadataNote");
    note->setWordWrap(true);
    note->setTextFormat(Qt::PlainText);
    note->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    note->setFrameShape(QFrame::StyledPanel);
    note->setFixedWidth(170);
    metadataLayout->addWidget(note);
    splitter->addWidget(metadataArea_);
    connect(metadata_, &MetadataPanel::edited, this, [this] { document().noteMetadataEdited(); });
    connect(metadata_, &MetadataPanel::subjectSelectorRequested, this, [this] {
        session_.guarded([this] {
            runSubjectSelector(window(), session_.programFolder, session_.messages,
                               metadata_->subjectField(), session_.settings.vocabulary);
        });
    });
    connect(metadata_, &MetadataPanel::subjectTreeRequested, this, [this] {
        session_.guarded([this] {
            TStm manager(window(), session_.programFolder, session_.messages, session_.files);
            manager.exec();
        });
    });
    connect(FilesListView_ = new QTreeWidget(this), &QTreeWidget::itemDoubleClicked, this,
            [this] { session_.guarded([this] { FilesListViewDblClick(); }); });
    FilesListView_->setObjectName("FilesListView");
    // The files' commands act on the current row, so they follow it.
    connect(FilesListView_, &QTreeWidget::currentItemChanged, this,
            [this] { emit session_.actionsStale(); });
    FilesListView_->setHeaderLabels(
        {"Included Files (Double-click file name to edit document metadata)"});
    FilesListView_->setRootIsDecorated(false);
    FilesListView_->setAccessibleName("Included Files");
    showPathColumn(FilesListView_);
    FilesListView_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(FilesListView_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        filesMenu_->popup(FilesListView_->viewport()->mapToGlobal(at));
    });
    splitter->addWidget(FilesListView_);
    splitter->setSizes({300, 200});
    // The subject, the tag controls, a few rows of the grid and of the files keep their room in
    // a small window: the tab scrolls rather than squeezing them away.
    splitter->setChildrenCollapsible(false);
    // The metadata area keeps its own size hint plus six text lines and the files list keeps five.
    // Since the splitter cannot collapse either one, a smaller window scrolls the tab instead.
    const int line = fontMetrics().lineSpacing();
    metadataArea_->setMinimumHeight(metadata_->minimumSizeHint().height() + line * 6);
    FilesListView_->setMinimumHeight(line * 5);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName("NormalScroll");
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(splitter);
    layout->addWidget(scroll, 1);
    metadataBar_ = new QToolBar(this);
    metadataBar_->setObjectName("metadataToolbar");
    metadataBar_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    metadataBar_->setIconSize(QSize(16, 16));
    // Each toolbar action runs its function through session_.guarded, as the menu commands do. run
    // is captured by copy because the argument dies when barButton returns.
    const auto barButton = [&](const char* name, const QString& text, const QString& hint,
                               const char* icon, const std::function<void()>& run) {
        QAction* action = metadataBar_->addAction(themedIcon(icon), text);
        action->setObjectName(name);
        action->setToolTip(hint);
        connect(action, &QAction::triggered, this, [this, run] { session_.guarded(run); });
    };
    barButton("RzToolbarButton15", "Delete Schema", "Delete current schema", "edit-delete",
              [this] { DeleteSchemaClick(); });
    barButton("RzToolbarButton16", "Save Schema", "Save current schema", "document-save",
              [this] { SaveSchemaClick(); });
    barButton("RzToolbarButton17", "Apply Changes", "Apply changes to object", "dialog-ok-apply",
              [this] { ApplyPackageMetadata(false); });
    barButton("RzToolbarButton18", "Help", "Help with <PackageMetadata>", "help-contents", [this] {
        showHelpTopic(window(), session_.programFolder / help::kVelpackBook, help::kNormalTab);
    });
    layout->addWidget(metadataBar_);
}

void NormalPage::setMetadataShown(bool shown) {
    metadataArea_->setVisible(shown);
    metadataBar_->setVisible(shown);
}

void NormalPage::resetMetadata() {
    metadata_->setSubject({});
    metadata_->chooseSchema();
}

// A template's files pane is hidden; any other document gets a fresh list.
void NormalPage::nativeDocumentReady(bool isTemplate) {
    metadata_->chooseSchema();
    LoadPackageMetadata();
    if (isTemplate) {
        setFilesPane(false);
    } else {
        RebuildFilesList();
    }
}

void NormalPage::setFilesPane(bool open) {
    filesPaneOpen_ = open;
    FilesListView_->setVisible(open);
}

// Updates are paused while the list is cleared and refilled, and both branches turn them back on.
// Each row's UserRole holds the index that RemoveFile1Click and FilesListViewDblClick read.
void NormalPage::RebuildFilesList() {
    FilesListView_->setUpdatesEnabled(false);
    FilesListView_->clear();
    QList<QTreeWidgetItem*> items;
    const auto addRow = [&](const QString& text, std::size_t index, const QString& file) {
        auto* item = new QTreeWidgetItem({text});
        item->setData(0, Qt::UserRole, static_cast<qulonglong>(index));
        item->setIcon(0, fileIcon(file));
        item->setToolTip(0, text);
        items << item;
    };
    // Only file rows get an index, counted across all objects. For example, objects with 2 and 3
    // files give indices 0 to 4, and the object and piece rows carry none.
    if (const auto& v3 = session_.v3) {
        // Information objects, their pieces and the pieces' files, as a tree.
        std::size_t index = 0;
        for (const vers::V3InformationObject& o : v3->content.objects) {
            auto* object =
                new QTreeWidgetItem({toQString(o.type.empty() ? "Information object" : o.type) +
                                     "  (depth " + QString::number(o.depth) + ")"});
            for (const vers::V3Piece& p : o.pieces) {
                auto* piece = new QTreeWidgetItem(
                    {p.label.empty() ? QString("Information piece") : toQString(p.label)});
                for (const vers::V3ContentFile& f : p.files) {
                    const auto size = v3->sizes.find(f.path);
                    auto* file = new QTreeWidgetItem(
                        {toQString(f.path) + "  (" +
                         (size == v3->sizes.end() ? QString("missing")
                                                  : QString::number(size->second) + " bytes") +
                         ")"});
                    file->setData(0, Qt::UserRole, static_cast<qulonglong>(index++));
                    piece->addChild(file);
                }
                object->addChild(piece);
            }
            items << object;
        }
        FilesListView_->addTopLevelItems(items);
        FilesListView_->expandAll();
        FilesListView_->setUpdatesEnabled(true);
        return;
    }
    // One row per V2 document with its position as the index. A pointer row is marked missing when
    // it did not resolve.
    if (const auto& v2 = session_.v2) {
        for (std::size_t i = 0; i < v2->documents.size(); ++i) {
            const vers::V2Document& d = v2->documents[i];
            QString row = toQString(d.name) + "  (revision " + QString::number(d.revision) + ", " +
                          QString::number(d.size) + " bytes)";
            if (!d.pointsTo.empty()) {
                row += "  pointer to " + toQString(d.pointsTo) + (d.resolved ? "" : ", missing");
            }
            addRow(row, i, toQString(d.name));
        }
    } else {
        const std::vector<std::string> rows = session_.editor().fileRows();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            addRow(toQString(rows[i]), i, toQString(rows[i]));
        }
    }
    FilesListView_->addTopLevelItems(items);
    FilesListView_->setUpdatesEnabled(true);
}

// Asks only when a writable, loaded document has grid changes. Cancel keeps the user on the page.
// Both Yes and No settle the changes, so the question is not asked again on the next leave.
bool NormalPage::leave() {
    editor::DocumentSession& d = document();
    if (!d.model.empty() && !d.readOnly() && d.metadataChanged()) {
        const auto answer = session_.messages.show(
            MessageKind::Confirmation,
            "The <PackageMetadata> has changed.  Would you like to apply the changes back to the "
            "document?",
            MessageButtons::YesNoCancel);
        if (answer == platform::MessageAnswer::Cancel) {
            return false;
        }
        if (answer == platform::MessageAnswer::Yes) {
            ApplyPackageMetadata(false);
        }
        d.noteMetadataSettled();
    }
    return true;
}

// skipRefill_ is one-shot and is cleared on every entry. Settling at the end means the refill
// itself does not count as a change.
void NormalPage::enter() {
    // The metadata grid is refilled here, unless coming straight from Processing.
    if (!skipRefill_ && !document().readOnly()) {
        LoadPackageMetadata();
    }
    skipRefill_ = false;
    RebuildFilesList();
    document().noteMetadataSettled();
}

// --- package and document metadata ----------------------------------------------------------

void NormalPage::LoadPackageMetadata() {
    // Settled on both sides of the load, so filling the grid leaves no pending change; with no
    // root element, only the first settle happens.
    document().noteMetadataSettled();
    const pugi::xml_node root = document().model.documentElement();
    if (!root) {
        return;
    }
    metadata_->loadValues(metadata::firstDescendant(root, "PackageMetadata"));
    document().noteMetadataSettled();
}

// silent drops the read-only refusal, the no-document message and the success message. closeEditor
// commits any cell still being edited before the table is read.
void NormalPage::ApplyPackageMetadata(bool silent) {
    editor::DocumentSession& d = document();
    if (d.readOnly()) {
        if (!silent) {
            d.refuseReadOnly();
        }
        return;
    }
    const pugi::xml_node root = d.model.documentElement();
    if (!root) {
        if (!silent) {
            session_.info(std::string(metadata::kNoDocumentLoaded));
        }
        return;
    }
    metadata_->closeEditor();
    const metadata::GridTable grid = metadata_->table();
    const std::string subject = metadata_->subject();
    usedValues_.remember(grid);
    session_.requestEdit({"Apply Package Metadata",
                          {{root, true}},
                          [&] {
                              d.noteEdited();
                              metadata::applyPackageMetadata(
                                  root, grid, subject, session_.settings.subjectMetaName, map_);
                              d.applyEndTagMarks(
                                  metadata::firstDescendant(root, "PackageMetadata"));
                              return true;
                          },
                          {}});
    d.noteMetadataSettled();
    emit session_.actionsStale();
    if (!silent) {
        session_.info(std::string(metadata::kChangesApplied));
    }
}

// Commits any open cell edit, then turns the grid's data rows and the subject into the lines used
// for batch builds.
std::vector<std::string> NormalPage::batchMetadataLines() {
    metadata_->closeEditor();
    return packaging::gatherBatchMetadataLines(metadata::metadataDataRows(metadata_->table()),
                                               metadata_->subject(),
                                               session_.settings.subjectMetaName);
}

// An empty schema name leaves the stored schema as it was.
void NormalPage::saveSettings(platform::VelpackSettings& settings) const {
    if (const std::string schema = metadata_->schemaName(); !schema.empty()) {
        settings.schema = schema;
    }
    settings.autosize = metadata_->autoSizeBox()->isChecked();
    settings.multiline = metadata_->multiLineBox()->isChecked();
}

// Field kinds may have changed in the editor, so the panel reloads them after it closes.
void NormalPage::CustomFieldEditor1Click() {
    customFields_->exec();
    metadata_->reloadFieldKinds();
}

// save may change grid, which is passed to it, by dropping blank rows. The list is refilled only
// on success, so that a newly saved schema appears.
void NormalPage::SaveSchemaClick() {
    metadata_->closeEditor();
    metadata::GridTable grid = metadata_->table();
    metadata::SchemaFolder schemas(session_.programFolder, session_.messages);
    const std::string name = metadata_->schemaName();
    const bool saved = schemas.save(name, grid);
    if (!name.empty()) {
        // Blank rows were dropped whether or not the file could be written.
        metadata_->showTable(grid);
    }
    if (saved) {
        metadata_->fillSchemaList(false);
    }
}

// The name is cleared again after the list is refilled, so the box ends empty whatever the refill
// selects.
void NormalPage::DeleteSchemaClick() {
    metadata::SchemaFolder schemas(session_.programFolder, session_.messages);
    if (schemas.remove(metadata_->schemaName())) {
        metadata_->setSchemaName({});
        metadata_->fillSchemaList(false);
        metadata_->setSchemaName({});
    }
}

// Maps the row's UserRole index into document().included. An index out of range or a null entry is
// reported as an error. V3 rows return early.
void NormalPage::FilesListViewDblClick() {
    const QTreeWidgetItem* row = FilesListView_->currentItem();
    if (row == nullptr || session_.v3) {
        return;  // a V3 object's files carry no document metadata of ours
    }
    editor::DocumentSession& d = document();
    const std::size_t index = row->data(0, Qt::UserRole).toULongLong();
    const pugi::xml_node entry =
        index < d.included.size() ? d.included.at(index).entry : pugi::xml_node();
    if (!entry) {
        session_.error("File reference node is not valid.");
        return;
    }
    // The DocumentMetadata element is made before the dialog opens and stays when it is
    // cancelled; it becomes part of the step the dialog's OK records.
    if (!metadata::firstDescendant(entry, "DocumentMetadata")) {
        session_.requestEdit({"Add Document Metadata",
                              {{entry, true}},
                              [&] {
                                  d.noteEdited();
                                  d.applyEndTagMarks(metadata::ensureDocumentMetadata(entry));
                                  return true;
                              },
                              {}});
    }
    TEditDocMeta dialog(window(), session_.programFolder, session_.messages, session_.files,
                        session_.settings, usedValues_, metadata_->schemaName());
    dialog.setWindowTitle("Document Metadata for " + row->text(0));
    {
        pugi::xml_document copy;
        copy.append_copy(entry);
        dialog.LoadDocumentMetadata(copy.first_child());
    }
    // While the dialog is open, its protection changes also refresh the package panel.
    connect(&dialog, &TEditDocMeta::protectionChanged, metadata_,
            &MetadataPanel::refreshProtection);
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    // Only an accepted dialog writes back, as its own undo step, after which the row texts are
    // rebuilt.
    session_.requestEdit({"Edit Document Metadata", {{entry, true}}, [&] {
                              d.noteEdited();
                              dialog.SaveDocumentMetadata(entry, map_);
                              d.applyEndTagMarks(
                                  metadata::firstDescendant(entry, "DocumentMetadata"));
                              return true;
                          }});
    RebuildFilesList();
}

// --- included files -------------------------------------------------------------------------

void NormalPage::SelectFiles1Click() {
    // The list is rebuilt whatever addFiles returned.
    session_.requestEdit({"Add Files", {}, [this] { return session_.editor().addFiles(); }});
    RebuildFilesList();
}

void NormalPage::RemoveFile1Click() {
    QTreeWidgetItem* row = FilesListView_->currentItem();
    if (!row) {
        return;
    }
    // The index is taken now and captured by value, since the rebuild that follows replaces the
    // rows.
    const auto index = static_cast<std::size_t>(row->data(0, Qt::UserRole).toULongLong());
    session_.requestEdit(
        {"Remove File", {}, [this, index] { return session_.editor().removeFile(index); }});
    RebuildFilesList();
}

void NormalPage::RemoveFile2Click() {
    session_.requestEdit({"Remove Files", {}, [this] { return session_.editor().removeFiles(); }});
    RebuildFilesList();
}

// The pane toggles only while this page is current. Otherwise only the action state is refreshed,
// and updateActions then unchecks it.
void NormalPage::IncludedFiles1Click() {
    if (isCurrentPage()) {
        setFilesPane(!filesPaneOpen_);
    }
    emit session_.actionsStale();
}

// --- what the Edit menu asks ----------------------------------------------------------------

QWidget* NormalPage::lastControl() const {
    // The menu and the toolbar take no focus of their own, but a menu that is open does, so
    // the control last worked in is remembered.
    if (!isCurrentPage() || !lastFocus_) {
        return nullptr;
    }
    // A hidden control counts as none; for example, the files list while its pane is closed.
    return lastFocus_->isVisible() ? lastFocus_.data() : nullptr;
}

// Collects what the Edit menu may act on: a line edit (an editable combo box's own or a plain
// one), a grid cell when focus is in the grid, and the files list only when it has focus and its
// pane is open. fileRow comes from the current row whatever has focus.
ClipboardTarget NormalPage::clipboardTarget() const {
    ClipboardTarget target;
    QWidget* control = lastControl();
    // The subject box, the schema box's text, or a grid cell's editor.
    if (auto* box = qobject_cast<QComboBox*>(control); box && box->isEditable()) {
        target.line = box->lineEdit();
    } else {
        target.line = qobject_cast<QLineEdit*>(control);
    }
    GridWidget* grid = metadata_->grid();
    if (control && (control == grid || grid->isAncestorOf(control))) {
        target.cell = grid->currentItem();
        // A cell counts as editable only when the document is writable and the grid allows that
        // cell.
        target.cellEditable = target.cell && !document().readOnly() &&
                              grid->canEditCell(target.cell->row(), target.cell->column());
    }
    target.filesList = control == FilesListView_ && filesPaneOpen_;
    if (const QTreeWidgetItem* row = FilesListView_->currentItem()) {
        target.fileRow = row->text(0);
    }
    return target;
}

// --- the update handler ---------------------------------------------------------------------

void NormalPage::updateActions(int tab) {
    // Each state follows the read-only flag and whether a files row is current. The custom field
    // editor is always on.
    const auto enable = [&](const char* name, bool on) { actions_[name]->setEnabled(on); };
    const bool readOnly = document().readOnly();
    const bool fileRow = FilesListView_->currentItem() != nullptr;
    enable("RemoveFile2", !readOnly && !document().included.empty());
    enable("EditDocumentMetadata1", !readOnly && fileRow);
    enable("CustomFieldEditor1", true);
    enable("SelectFiles1", !readOnly && !document().model.empty());
    enable("RemoveFile1", !readOnly && fileRow);
    // Included Files is enabled, and checked, only on the Normal tab. There, the check follows
    // filesPaneOpen_.
    enable("IncludedFiles1", tab == NormalTab);
    actions_["IncludedFiles1"]->setChecked(tab == NormalTab && filesPaneOpen_);
    // The context menu's Add copy mirrors SelectFiles1 so that both agree.
    if (QAction* addFiles = filesMenu_->findChild<QAction*>("AddFiles2")) {
        addFiles->setEnabled(actions_["SelectFiles1"]->isEnabled());
    }
}

}  // namespace vel::app
