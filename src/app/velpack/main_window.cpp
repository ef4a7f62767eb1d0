#include "app/velpack/main_window.h"

#include <cxxabi.h>

#include <thread>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialog>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QMimeDatabase>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextBlock>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QUndoStack>
#include <QUrl>
#include <QVBoxLayout>

#include "app/common/grid_widget.h"
#include "app/common/guarded.h"
#include "app/common/qt_dialogs.h"
#include "app/common/qt_text.h"
#include "app/velpack/batch_window.h"
#include "app/velpack/child_list_model.h"
#include "app/velpack/custom_field_editor.h"
#include "app/velpack/document_metadata_dialog.h"
#include "app/velpack/editor_dialogs.h"
#include "app/velpack/icons.h"
#include "app/velpack/metadata_panel.h"
#include "app/velpack/new_document_dialogs.h"
#include "app/velpack/node_tree_model.h"
#include "app/velpack/package_dialogs.h"
#include "app/velpack/preferences_dialog.h"
#include "app/velpack/subject_windows.h"
#include "editor/dtd_model.h"
#include "editor/node_views.h"
#include "engine/file_io.h"
#include "engine/text_util.h"
#include "packaging/v2_extraction.h"
#include "velmora_version.h"
#include "vers/dtd_validation.h"

namespace fs = std::filesystem;

namespace vel::app {

using platform::MessageButtons;
using platform::MessageKind;

// The desktop's program for a file's type: the default application that the shared MIME
// database names, started through the desktop's opener.
class DesktopPrograms : public packaging::AssociatedPrograms {
  public:
    std::optional<std::string> programFor(const fs::path& file) override {
        const QString type = QMimeDatabase().mimeTypeForFile(fromPath(file)).name();
        QProcess query;
        query.start("xdg-mime", {"query", "default", type});
        if (!query.waitForFinished(3000) || query.exitCode() != 0) {
            return std::nullopt;
        }
        const QString program = QString::fromLocal8Bit(query.readAllStandardOutput()).trimmed();
        if (program.isEmpty()) {
            return std::nullopt;
        }
        return toStdString(program);
    }
    void start(const std::string&, const std::string& quotedPath) override {
        const std::string path =
            quotedPath.size() >= 2 ? quotedPath.substr(1, quotedPath.size() - 2) : quotedPath;
        QDesktopServices::openUrl(QUrl::fromLocalFile(toQString(path)));
    }
};

// The processing log: plain lines in the Processing tab's fixed-width view.
class ProcessingLog : public engine::LogSink {
  public:
    explicit ProcessingLog(QPlainTextEdit* view) : view_(view) {}
    void add(std::string_view line) override { view_->appendPlainText(toQString(line)); }
    void clear() override { view_->clear(); }

  private:
    QPlainTextEdit* view_;
};

// The document as it stood before or after an edit: a copy of the whole model, with the
// included files tied to their entry elements by position in document order. The state after
// one edit is the state before the next, so the two steps share one copy.
struct TMainForm::DocumentState {
    pugi::xml_document dom;
    std::vector<std::pair<std::string, std::size_t>> files;  // reference, entry's position
};
struct TMainForm::Snapshot {
    std::shared_ptr<const DocumentState> state;
    std::vector<int> selection;  // child indices from the top
};

namespace {

constexpr std::size_t kNoEntry = static_cast<std::size_t>(-1);

std::vector<int> pathOf(pugi::xml_node node) {
    std::vector<int> path;
    for (; node && node.parent(); node = node.parent()) {
        int row = 0;
        for (pugi::xml_node s = node.previous_sibling(); s; s = s.previous_sibling()) {
            ++row;
        }
        path.push_back(row);
    }
    return {path.rbegin(), path.rend()};
}

pugi::xml_node nodeAtPath(pugi::xml_node document, const std::vector<int>& path) {
    pugi::xml_node node = document;
    for (int row : path) {
        node = node.first_child();
        for (int i = 0; i < row && node; ++i) {
            node = node.next_sibling();
        }
        if (!node) {
            return {};
        }
    }
    return node;
}

}  // namespace

// One undoable edit: swaps the document between the two snapshots. The first redo is the edit
// itself, already done when the command is pushed.
class SnapshotCommand : public QUndoCommand {
  public:
    SnapshotCommand(TMainForm& window, const QString& text, TMainForm::Snapshot before,
                    TMainForm::Snapshot after)
        : QUndoCommand(text),
          window_(window),
          before_(std::move(before)),
          after_(std::move(after)) {}
    void undo() override { window_.restoreSnapshot(before_); }
    void redo() override {
        if (first_) {
            first_ = false;
            return;
        }
        window_.restoreSnapshot(after_);
    }

  private:
    TMainForm& window_;
    TMainForm::Snapshot before_;
    TMainForm::Snapshot after_;
    bool first_ = true;
};

TMainForm::TMainForm(fs::path programFolder, platform::SettingsStore& settings, Seams seams,
                     fs::path commandLineFile)
    : programFolder_(std::move(programFolder)),
      store_(settings),
      commandLineFile_(std::move(commandLineFile)) {
    setObjectName("TMainForm");
    // The window and model values that other windows read without asking first.
    platform::ensureFirstRunValues(store_);
    settings_ = platform::loadVelpackSettings(store_, programFolder_ / "");

    if (!seams.messages) {
        ownMessages_ = std::make_unique<QtMessages>(this);
    }
    if (!seams.files) {
        ownFiles_ = std::make_unique<QtFileChooser>(this);
    }
    if (!seams.dialogs) {
        ownDialogs_ = std::make_unique<QtEditorDialogs>(this, store_);
    }
    messages_ = seams.messages ? seams.messages : ownMessages_.get();
    files_ = seams.files ? seams.files : ownFiles_.get();
    dialogs_ = seams.dialogs ? seams.dialogs : ownDialogs_.get();

    undo_ = new QUndoStack(this);
    buildPages();
    log_ = std::make_unique<ProcessingLog>(LogView_);
    session_ = std::make_unique<editor::DocumentSession>(programFolder_, settings_, *messages_,
                                                         *files_, *this);
    editor_ = std::make_unique<editor::StructureEditor>(*session_, *messages_, *dialogs_, *log_);
    session_->opensReadOnly = [](const fs::path& path) { return vers::isVersV2File(path); };
    const fs::path helpFolder = programFolder_ / "velmora.hlp";
    if (!seams.buildOptions) {
        ownBuildOptions_ = std::make_unique<QtBuildOptions>(this, helpFolder);
    }
    if (!seams.extractOptions) {
        ownExtractOptions_ = std::make_unique<QtExtractOptions>(this, programFolder_, helpFolder);
    }
    if (!seams.extractionPassword) {
        ownExtractionPassword_ = std::make_unique<QtExtractionPassword>(this, helpFolder);
    }
    if (!seams.programs) {
        ownPrograms_ = std::make_unique<DesktopPrograms>();
    }
    build_ = std::make_unique<packaging::PackageBuildCommand>(
        *session_, settings_, *messages_, *files_, *log_,
        seams.buildOptions ? *seams.buildOptions : *ownBuildOptions_);
    build_->applyPackageMetadata = [this] { applyPackageMetadataForBuild(); };
    extractOptions_ = seams.extractOptions ? seams.extractOptions : ownExtractOptions_.get();
    extract_ = std::make_unique<packaging::ExtractFilesCommand>(
        *session_, settings_, *messages_, *log_,
        seams.extractOptions ? *seams.extractOptions : *ownExtractOptions_,
        seams.extractionPassword ? *seams.extractionPassword : *ownExtractionPassword_,
        seams.programs ? *seams.programs : *ownPrograms_);
    buildActions();
    buildMenus();
    buildToolbar();

    std::error_code ec;
    fs::create_directories(programFolder_ / "templates", ec);  // a failure is ignored
    setWindowTitle(toQString(session_->caption));
    setMinimumSize(580, 280);
    resize(1000, 680);
    statusBar()->setObjectName("StatusBar");
    LoadSettings();
    customFields_ = new TSbld(this, programFolder_, *messages_, *files_);
    metadata_->fillSchemaList(true);
    metadata_->applySettings();
    PageControl_->setCurrentIndex(NormalTab);
    shownTab_ = NormalTab;
    connect(undo_, &QUndoStack::cleanChanged, this, [this](bool clean) {
        if (!session_->model.empty()) {
            session_->modified = !clean;
        }
        updateActions();
    });
    updateActions();
}

TMainForm::~TMainForm() {
    treeModel_->clear();
    undo_->clear();
}

// --- building the window --------------------------------------------------------------------

QAction* TMainForm::makeAction(const QString& name, const QString& caption, const QString& hint,
                               const QString& iconName, void (TMainForm::*slot)(),
                               const QKeySequence& shortcut) {
    auto* action = new QAction(caption, this);
    action->setObjectName(name);
    if (!hint.isEmpty()) {
        action->setStatusTip(hint);
        action->setToolTip(hint);
    }
    if (!iconName.isEmpty()) {
        action->setIcon(themedIcon(iconName));
    }
    if (!shortcut.isEmpty()) {
        action->setShortcut(shortcut);
    }
    if (slot) {
        connect(action, &QAction::triggered, this,
                [this, slot] { guarded([this, slot] { (this->*slot)(); }); });
    }
    actions_[name] = action;
    return action;
}

void TMainForm::buildActions() {
    makeAction("NewXmlPackage", "XML Package...", "New XML package", "document-new",
               &TMainForm::xmlPackage1Click);
    makeAction("NewVeo", "VERS Encapsulated Object...", "New VERS Encapsulated Object", {},
               &TMainForm::FileNew1Execute, QKeySequence("Ctrl+N"));
    makeAction("FileOpen1", "&Open...", "Open a package or template", "document-open",
               &TMainForm::FileOpen1Execute, QKeySequence("Ctrl+O"));
    makeAction("FileSave1", "&Save", "Save the document", "document-save",
               &TMainForm::FileSave1Execute, QKeySequence("Ctrl+S"));
    makeAction("Validate1", "&Validate", "Check the document against its DTD", "",
               &TMainForm::Validate1Click);
    makeAction("FileSaveAs1", "Save &As Template...", "Save the document under another name",
               "document-save-as", &TMainForm::FileSaveAs1Execute);
    makeAction("BuildPackage1", "&Build Package...", "Build the current package definition",
               "package-x-generic", &TMainForm::BuildPackage1Click)
        ->setToolTip("Build Package");
    makeAction("ExtractFiles1", "&Extract Files...", "Extract the files contained in the package",
               "document-export", &TMainForm::ExtractFiles1Click)
        ->setToolTip("Extract Files");
    makeAction("SelectFiles1", "Add &File(s)...", "Add files to the package definition", "list-add",
               &TMainForm::SelectFiles1Click);
    makeAction("RemoveFile2", "&Remove File...", "Remove files from the package definition",
               "list-remove", &TMainForm::RemoveFile2Click);
    makeAction("Preferences1", "&Preferences...", "Preferences", "preferences-system",
               &TMainForm::Preferences1Click);
    makeAction("Exit1", "E&xit", "Exit", "application-exit", &TMainForm::Exit1Click);

    QAction* undo = undo_->createUndoAction(this, "&Undo");
    undo->setObjectName("Undo1");
    undo->setShortcut(QKeySequence("Ctrl+Z"));
    undo->setIcon(themedIcon("edit-undo"));
    undo->setStatusTip("Undo the last edit");
    actions_["Undo1"] = undo;
    QAction* redo = undo_->createRedoAction(this, "&Redo");
    redo->setObjectName("Redo1");
    redo->setShortcut(QKeySequence("Ctrl+Shift+Z"));
    redo->setIcon(themedIcon("edit-redo"));
    redo->setStatusTip("Redo the edit undone last");
    actions_["Redo1"] = redo;

    makeAction("Cut1", "Cu&t", "Cut", "edit-cut", &TMainForm::Cut1Click, QKeySequence("Ctrl+X"));
    makeAction("Copy1", "&Copy", "Copy", "edit-copy", &TMainForm::Copy1Click,
               QKeySequence("Ctrl+C"));
    makeAction("CopyWithoutChildren1", "Copy Without Children", "Copy the node without children",
               {}, &TMainForm::CopyWithoutChildren1Click, QKeySequence("Ctrl+W"));
    makeAction("Paste1", "&Paste", "Paste", "edit-paste", &TMainForm::Paste1Click,
               QKeySequence("Ctrl+V"));
    makeAction("Search1", "Search...", "Search", "edit-find", &TMainForm::BtnSearchClick,
               QKeySequence("Ctrl+F"));
    makeAction("SelectAll1", "Select &All", "Select all", {}, &TMainForm::SelectAll1Click);

    makeAction("InsertElement1", "Insert Element", "Insert an element before the current node", {},
               &TMainForm::InsertElement1Click);
    makeAction("AddElementasChild1", "Add Element as Child", "Add an element as last child",
               "velmora-add-element", &TMainForm::AddElementasChild1Click);
    makeAction("InsertText1", "Insert Text", "Insert text before the current node", {},
               &TMainForm::InsertText1Click);
    makeAction("AddTextasChild1", "Add Text as Child", "Add text as last child", "velmora-add-text",
               &TMainForm::AddTextasChild1Click);
    makeAction("InsertComment1", "Insert Comment", "Insert a comment before the current node", {},
               &TMainForm::InsertComment1Click);
    makeAction("InsertProcessingInstruction1", "Insert Processing Instruction",
               "Insert a processing instruction before the current node", {},
               &TMainForm::InsertProcessingInstruction1Click);
    makeAction("InsertCDATASection1", "Insert CDATA Section",
               "Insert a CDATA section before the current node", {},
               &TMainForm::InsertCDATASection1Click);
    makeAction("AddCDATAasChild1", "Add CDATA as Child", "Add a CDATA section as last child", {},
               &TMainForm::AddCDATAasChild1Click);
    makeAction("Duplicate1", "Duplicate", "Make duplicate of current node and children",
               "edit-copy-node", &TMainForm::DuplicateClick);
    makeAction("Promote1", "Promote", "Promote current node", "go-first", &TMainForm::PromoteClick);
    makeAction("Demote1", "Demote", "Demote current node", "go-last", &TMainForm::DemoteClick);
    makeAction("MoveUp1", "Move Up", "Move current node up in the current level", "go-up",
               &TMainForm::MoveUpClick);
    makeAction("MoveDown1", "Move Down", "Move current node down in the current level", "go-down",
               &TMainForm::MoveDownClick);
    makeAction("Collapse1", "Collapse", "Collapse tree", "velmora-collapse",
               &TMainForm::CollapseClick);
    makeAction("Expand1", "Expand", "Expand tree", "velmora-expand", &TMainForm::ExpandClick);
    makeAction("Normalize1", "Normalize", "Normalize text data below current node", {},
               &TMainForm::NormalizeClick);
    makeAction("DeleteNode1", "Delete Node", "Delete the current node", "edit-delete",
               &TMainForm::DeleteNode1Click);
    makeAction("AddAttribute1", "Add Attribute...", "Add an attribute", {},
               &TMainForm::AddAttribute1Click);
    makeAction("RemoveAttribute1", "Remove Attribute", "Remove the attribute", {},
               &TMainForm::RemoveAttribute1Click);
    makeAction("EditFullAttribute1", "Edit Full Attribute...", "Edit name and value", {},
               &TMainForm::EditFullAttribute1Click);
    makeAction("AddGUID1", "Add GUID", "Set the id attribute to a new GUID", {},
               &TMainForm::AddGUID1Click);
    makeAction("RemoveFile1", "Remove File...", "Remove the selected file", {},
               &TMainForm::RemoveFile1Click);
    makeAction("EditDocumentMetadata1", "Edit Document Metadata...", "Edit document metadata", {},
               &TMainForm::FilesListViewDblClick);

    makeAction("Normal1", "&Normal", "Show the Normal tab", {}, &TMainForm::Normal1Click);
    makeAction("Structure1", "&Structure", "Show the Structure tab", {},
               &TMainForm::Structure1Click);
    makeAction("Source1", "S&ource", "Show the Source tab", {}, &TMainForm::Source1Click);
    makeAction("DTD1", "&DTD", "Show the DTD tab", {}, &TMainForm::DTD1Click);
    makeAction("IncludedFiles1", "&Included Files List", "Show or hide the included files", {},
               &TMainForm::IncludedFiles1Click)
        ->setCheckable(true);
    makeAction("Attributes1", "&Attributes", "Show or hide the attributes", {},
               &TMainForm::Attributes1Click)
        ->setCheckable(true);
    makeAction("CustomFieldEditor1", "Custom Field Editor...", "Custom field editor", {},
               &TMainForm::CustomFieldEditor1Click);
    makeAction("BatchPackageBuild1", "Batch Package Build...", "Batch package build", {},
               &TMainForm::BatchPackageBuild1Click);
    makeAction("Contents1", "Contents", "Help contents", "help-contents",
               &TMainForm::Contents1Click, QKeySequence::HelpContents);
    makeAction("About1", "&About...", "About Velmora", "help-about", &TMainForm::About1Click);
}

void TMainForm::buildMenus() {
    fileMenu_ = menuBar()->addMenu("&File");
    QMenu* newMenu = fileMenu_->addMenu("&New");
    newMenu->addAction(actions_["NewXmlPackage"]);
    newMenu->addAction(actions_["NewVeo"]);
    for (const char* name :
         {"FileOpen1", "BuildPackage1", "ExtractFiles1", "FileSave1", "FileSaveAs1"}) {
        fileMenu_->addAction(actions_[name]);
    }
    fileMenu_->addSeparator();
    fileMenu_->addAction(actions_["SelectFiles1"]);
    fileMenu_->addAction(actions_["RemoveFile2"]);
    fileMenu_->addSeparator();
    fileMenu_->addAction(actions_["Preferences1"]);
    fileMenu_->addSeparator();
    for (int i = 0; i < platform::kRecentFiles; ++i) {
        auto* item = fileMenu_->addAction(QString());
        item->setObjectName(QString("File%1").arg(i + 1));
        connect(item, &QAction::triggered, this, [this, item] {
            // The path is the caption from its fifth character, at most 255 characters.
            guarded([this, item] { openDocument(toPath(item->text().mid(4, 255))); });
        });
        recentItems_ << item;
    }
    recentSeparator_ = fileMenu_->addSeparator();
    fileMenu_->addAction(actions_["Exit1"]);
    connect(fileMenu_, &QMenu::aboutToShow, this, &TMainForm::updateActions);

    QMenu* edit = menuBar()->addMenu("&Edit");
    for (const char* name : {"Undo1", "Redo1"}) {
        edit->addAction(actions_[name]);
    }
    edit->addSeparator();
    for (const char* name : {"Cut1", "Copy1", "CopyWithoutChildren1", "Paste1"}) {
        edit->addAction(actions_[name]);
    }
    edit->addSeparator();
    edit->addAction(actions_["Search1"]);
    connect(edit, &QMenu::aboutToShow, this, &TMainForm::updateActions);

    QMenu* view = menuBar()->addMenu("&View");
    for (const char* name :
         {"Normal1", "Structure1", "Source1", "DTD1", "IncludedFiles1", "Attributes1"}) {
        view->addAction(actions_[name]);
    }
    connect(view, &QMenu::aboutToShow, this, &TMainForm::updateActions);

    QMenu* tools = menuBar()->addMenu("&Tools");
    tools->addAction(actions_["Validate1"]);
    connect(tools, &QMenu::aboutToShow, this, &TMainForm::updateActions);

    QMenu* special = menuBar()->addMenu("Special");
    special->addAction(actions_["CustomFieldEditor1"]);
    special->addAction(actions_["BatchPackageBuild1"]);

    QMenu* help = menuBar()->addMenu("&Help");
    help->addAction(actions_["Contents1"]);
    help->addAction(actions_["About1"]);

    insertMenu_ = new QMenu("Insert", this);
    for (const char* name : {"InsertElement1", "AddElementasChild1", "InsertText1",
                             "AddTextasChild1", "InsertComment1", "InsertProcessingInstruction1",
                             "InsertCDATASection1", "AddCDATAasChild1"}) {
        insertMenu_->addAction(actions_[name]);
    }
    treeMenu_ = new QMenu(this);
    for (const char* name :
         {"AddElementasChild1", "InsertElement1", "AddTextasChild1", "InsertComment1",
          "InsertProcessingInstruction1", "Normalize1", "DeleteNode1"}) {
        treeMenu_->addAction(actions_[name]);
    }
    attributeMenu_ = new QMenu(this);
    for (const char* name :
         {"AddAttribute1", "RemoveAttribute1", "EditFullAttribute1", "AddGUID1"}) {
        attributeMenu_->addAction(actions_[name]);
    }
    filesMenu_ = new QMenu(this);
    auto* addFiles = filesMenu_->addAction("Add File(s)...");
    addFiles->setObjectName("AddFiles2");
    connect(addFiles, &QAction::triggered, this,
            [this] { guarded([this] { SelectFiles1Click(); }); });
    filesMenu_->addAction(actions_["EditDocumentMetadata1"]);
    filesMenu_->addAction(actions_["RemoveFile1"]);
    textMenu_ = new QMenu(this);
    textMenu_->addAction(actions_["Copy1"]);
    textMenu_->addAction(actions_["SelectAll1"]);
    for (QMenu* menu : {treeMenu_, attributeMenu_, filesMenu_, textMenu_, insertMenu_}) {
        connect(menu, &QMenu::aboutToShow, this, &TMainForm::updateActions);
    }
}

void TMainForm::buildToolbar() {
    QToolBar* bar = addToolBar("Tools");
    bar->setObjectName("toolbar");
    bar->setMovable(false);
    bar->setIconSize(QSize(22, 22));
    for (const char* name : {"NewXmlPackage", "FileOpen1", "FileSave1"}) {
        bar->addAction(actions_[name]);
    }
    bar->addSeparator();
    bar->addAction(actions_["BuildPackage1"]);
    bar->addAction(actions_["ExtractFiles1"]);
    bar->addSeparator();
    for (const char* name : {"Cut1", "Copy1", "Paste1", "Search1"}) {
        bar->addAction(actions_[name]);
    }
    bar->addSeparator();
    bar->addAction(actions_["Undo1"]);
    bar->addAction(actions_["Redo1"]);
    bar->addSeparator();
    auto* insert = new QToolButton(bar);
    insert->setObjectName("InsertButton");
    insert->setMenu(insertMenu_);
    insert->setPopupMode(QToolButton::InstantPopup);
    insert->setIcon(themedIcon("insert-object"));
    insert->setToolTip("Insert");
    insert->setStatusTip("Insert a node");
    bar->addWidget(insert);
    for (const char* name : {"AddElementasChild1", "AddTextasChild1", "Duplicate1"}) {
        bar->addAction(actions_[name]);
    }
    bar->addSeparator();
    for (const char* name :
         {"Promote1", "Demote1", "MoveUp1", "MoveDown1", "Collapse1", "Expand1"}) {
        bar->addAction(actions_[name]);
    }
    bar->addSeparator();
    bar->addAction(actions_["Exit1"]);
}

void TMainForm::buildPages() {
    PageControl_ = new QTabWidget(this);
    PageControl_->setObjectName("PageControl");
    PageControl_->setTabPosition(QTabWidget::South);
    setCentralWidget(PageControl_);
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);

    // Normal: the metadata grid's place above the included-files pane.
    normalPage_ = new QWidget;
    auto* normalLayout = new QVBoxLayout(normalPage_);
    normalSplitter_ = new QSplitter(Qt::Vertical, normalPage_);
    auto* metadataArea = metadataArea_ = new QWidget(normalPage_);
    metadataArea->setObjectName("metadataArea");
    auto* metadataLayout = new QHBoxLayout(metadataArea);
    metadataLayout->setContentsMargins(0, 0, 0, 0);
    metadata_ = new MetadataPanel(MetadataPanel::Mode::Package, programFolder_, *messages_,
                                  settings_, usedValues_, metadataArea);
    metadataLayout->addWidget(metadata_, 1);
    auto* note = new QLabel(
        "Package meta tags describe the whole package. Choose a schema to get its tags with "
        "their default values, type the values, then press Apply Changes to write them into "
        "the <PackageMetadata> element. Save Schema keeps the tags and values as defaults.",
        metadataArea);
    note->setObjectName("metadataNote");
    note->setWordWrap(true);
    note->setTextFormat(Qt::PlainText);
    note->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    note->setFrameShape(QFrame::StyledPanel);
    note->setFixedWidth(170);
    metadataLayout->addWidget(note);
    normalSplitter_->addWidget(metadataArea);
    connect(metadata_, &MetadataPanel::edited, this, [this] {
        session_->metadataChanged = !session_->readOnly;  // nothing is applied to such an object
    });
    connect(metadata_, &MetadataPanel::subjectSelectorRequested, this, [this] {
        guarded([this] {
            runSubjectSelector(this, programFolder_, *messages_, metadata_->subjectField(),
                               settings_.vocabulary);
        });
    });
    connect(metadata_, &MetadataPanel::subjectTreeRequested, this, [this] {
        guarded([this] {
            TStm manager(this, programFolder_, *messages_, *files_);
            manager.exec();
        });
    });
    connect(FilesListView_ = new QTreeWidget(normalPage_), &QTreeWidget::itemDoubleClicked, this,
            [this] { guarded([this] { FilesListViewDblClick(); }); });
    FilesListView_->setObjectName("FilesListView");
    FilesListView_->setHeaderLabels(
        {"Included Files (Double-click file name to edit document metadata)"});
    FilesListView_->setRootIsDecorated(false);
    FilesListView_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(FilesListView_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        filesMenu_->popup(FilesListView_->viewport()->mapToGlobal(at));
    });
    normalSplitter_->addWidget(FilesListView_);
    normalSplitter_->setSizes({300, 200});
    normalLayout->addWidget(normalSplitter_);
    auto* metadataBar = metadataBar_ = new QToolBar(normalPage_);
    metadataBar->setObjectName("metadataToolbar");
    metadataBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    const auto barButton = [&](const char* name, const QString& text, const QString& hint,
                               const std::function<void()>& run) {
        QAction* action = metadataBar->addAction(text);
        action->setObjectName(name);
        action->setToolTip(hint);
        connect(action, &QAction::triggered, this, [this, run] { guarded(run); });
    };
    barButton("RzToolbarButton15", "Delete Schema", "Delete current schema",
              [this] { DeleteSchemaClick(); });
    barButton("RzToolbarButton16", "Save Schema", "Save current schema",
              [this] { SaveSchemaClick(); });
    barButton("RzToolbarButton17", "Apply Changes", "Apply changes to object",
              [this] { ApplyPackageMetadata(false); });
    barButton("RzToolbarButton18", "Help", "Help with <PackageMetadata>",
              [this] { showHelp(7001); });
    normalLayout->addWidget(metadataBar);
    PageControl_->addTab(normalPage_, "Normal");

    // Structure: the tree beside the child list over the attribute grid.
    structureSplitter_ = new QSplitter(Qt::Horizontal);
    TreeView_ = new QTreeView(structureSplitter_);
    TreeView_->setObjectName("TreeView");
    TreeView_->setHeaderHidden(true);
    TreeView_->setUniformRowHeights(true);
    TreeView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TreeView_->setContextMenuPolicy(Qt::CustomContextMenu);
    TreeView_->setExpandsOnDoubleClick(false);
    treeModel_ = new NodeTreeModel(this);
    treeModel_->setIcons(nodeIcons());
    treeModel_->setNewNodeHandler(
        [this](pugi::xml_node node) { session_->applyEndTagMarks(node); });
    TreeView_->setModel(treeModel_);
    connect(TreeView_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { selectionChanged(); });
    connect(TreeView_, &QTreeView::doubleClicked, this,
            [this] { guarded([this] { TreeViewDblClick(); }); });
    connect(TreeView_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const QModelIndex index = TreeView_->indexAt(at);
        if (index.isValid()) {
            TreeView_->setCurrentIndex(index);  // a right click selects
        }
        treeMenu_->popup(TreeView_->viewport()->mapToGlobal(at));
    });
    listSplitter_ = new QSplitter(Qt::Vertical, structureSplitter_);
    ListView_ = new QTreeView(listSplitter_);
    ListView_->setObjectName("ListView");
    childModel_ = new ChildListModel(this);
    ListView_->setModel(childModel_);
    ListView_->setRootIsDecorated(false);
    ListView_->setUniformRowHeights(true);  // a document element may have thousands of children
    ListView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView_->setColumnWidth(0, 180);
    connect(ListView_, &QTreeView::doubleClicked, this,
            [this] { guarded([this] { ListViewDblClick(); }); });
    AttrProperties_ = new QTableWidget(0, 2, listSplitter_);
    AttrProperties_->setObjectName("AttrProperties");
    AttrProperties_->setHorizontalHeaderLabels({"Attr. Name", "Attr. Value"});
    AttrProperties_->horizontalHeader()->setStretchLastSection(true);
    AttrProperties_->verticalHeader()->setVisible(false);
    AttrProperties_->verticalHeader()->setDefaultSectionSize(
        std::max(15, AttrProperties_->fontMetrics().height() + 6));
    AttrProperties_->setSelectionBehavior(QAbstractItemView::SelectRows);
    AttrProperties_->setSelectionMode(QAbstractItemView::SingleSelection);
    AttrProperties_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(AttrProperties_, &QTableWidget::cellChanged, this,
            [this](int row, int column) { guarded([&] { attributeEdited(row, column); }); });
    connect(AttrProperties_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        attributeMenu_->popup(AttrProperties_->viewport()->mapToGlobal(at));
    });
    listSplitter_->setCollapsible(1, true);
    setAttributePane(false);  // the pane starts collapsed
    structureSplitter_->setSizes({320, 480});
    PageControl_->addTab(structureSplitter_, "Structure");

    auto* sourcePage = new QWidget;
    auto* sourceLayout = new QVBoxLayout(sourcePage);
    sourceStatus_ = new QLabel(sourcePage);
    sourceStatus_->setObjectName("SourceStatus");
    sourceStatus_->setVisible(false);
    sourceLayout->addWidget(sourceStatus_);
    const auto textView = [&](const char* name, QWidget* parent) {
        auto* view = new QPlainTextEdit(parent);
        view->setObjectName(name);
        view->setReadOnly(true);
        view->setFont(fixed);
        view->setLineWrapMode(QPlainTextEdit::NoWrap);
        view->setContextMenuPolicy(Qt::CustomContextMenu);
        view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        connect(view, &QWidget::customContextMenuRequested, this, [this, view](const QPoint& at) {
            textMenu_->popup(view->viewport()->mapToGlobal(at));
        });
        return view;
    };
    EditView_ = textView("EditView", sourcePage);
    sourceLayout->addWidget(EditView_);
    PageControl_->addTab(sourcePage, "Source");

    DtdView_ = textView("DtdView", nullptr);
    PageControl_->addTab(DtdView_, "DTD");

    auto* processingPage = new QWidget;
    auto* processingLayout = new QVBoxLayout(processingPage);
    LogView_ = textView("LogView", processingPage);
    processingLayout->addWidget(LogView_);
    cancelBuild_ = new QPushButton("&Cancel Build", processingPage);
    cancelBuild_->setObjectName("CancelBuild");
    cancelBuild_->setEnabled(false);  // only while a build runs
    cancelBuild_->setToolTip("Cancel the current package build process");
    cancelBuild_->setStatusTip("Cancel Build Process");
    connect(cancelBuild_, &QPushButton::clicked, this,
            [this] { guarded([this] { BtnStopClick(); }); });
    buildProgress_ = new QProgressBar(processingPage);
    buildProgress_->setObjectName("BuildProgress");
    buildProgress_->setVisible(false);
    processingLayout->addWidget(buildProgress_);
    processingLayout->addWidget(cancelBuild_, 0, Qt::AlignRight);
    PageControl_->addTab(processingPage, "Processing");
    connect(LogView_, &QPlainTextEdit::cursorPositionChanged, this,
            &TMainForm::validationLineClicked);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (now && normalPage_->isAncestorOf(now)) {
            normalFocus_ = now;
        }
    });
    connect(PageControl_, &QTabWidget::currentChanged, this,
            [this](int index) { guarded([&] { tabChanged(index); }); });

    FindDialog1_ = new QDialog(this);
    FindDialog1_->setObjectName("FindDialog1");
    FindDialog1_->setWindowTitle("Find");
    FindDialog1_->setModal(false);
    auto* findLayout = new QVBoxLayout(FindDialog1_);
    auto* findRow = new QHBoxLayout;
    findRow->addWidget(new QLabel("Fi&nd what:", FindDialog1_));
    findText_ = new QLineEdit(FindDialog1_);
    findText_->setObjectName("findText");
    findRow->addWidget(findText_);
    auto* findNext = new QPushButton("&Find Next", FindDialog1_);
    findNext->setObjectName("findNext");
    findNext->setDefault(true);
    findRow->addWidget(findNext);
    findLayout->addLayout(findRow);
    auto* optionsRow = new QHBoxLayout;
    wholeWord_ = new QCheckBox("Match &whole word only", FindDialog1_);
    wholeWord_->setObjectName("wholeWord");
    matchCase_ = new QCheckBox("Match &case", FindDialog1_);
    matchCase_->setObjectName("matchCase");
    optionsRow->addWidget(wholeWord_);
    optionsRow->addWidget(matchCase_);
    auto* cancel = new QPushButton("Cancel", FindDialog1_);
    optionsRow->addStretch();
    optionsRow->addWidget(cancel);
    findLayout->addLayout(optionsRow);
    connect(findNext, &QPushButton::clicked, this,
            [this] { guarded([this] { FindDialog1Find(); }); });
    connect(cancel, &QPushButton::clicked, FindDialog1_, &QDialog::reject);
    connect(FindDialog1_, &QDialog::finished, this, &TMainForm::FindDialog1Close);
}

// --- settings -------------------------------------------------------------------------------

void TMainForm::LoadSettings() {
    settings_ = platform::loadVelpackSettings(store_, programFolder_ / "");
    try {
        session_->dtd.load(session_->vers, session_->localDtd());
    } catch (const engine::VelError& e) {
        error(e.what());
    }
    DtdView_->setPlainText(toQString(session_->dtd.text()));
}

void TMainForm::SaveSettings() {
    if (const std::string schema = metadata_->schemaName(); !schema.empty()) {
        settings_.schema = schema;
    }
    settings_.autosize = metadata_->autoSizeBox()->isChecked();
    settings_.multiline = metadata_->multiLineBox()->isChecked();
    platform::saveVelpackSettings(store_, settings_, programFolder_ / "");
}

void TMainForm::UpdateRecentFiles(bool add, const std::string& path) {
    if (add) {
        platform::addRecentFile(store_, path);
    }
    const std::vector<std::string> files = platform::recentFiles(store_);
    for (int i = 0; i < platform::kRecentFiles; ++i) {
        const QString caption = toQString(platform::recentFileCaption(i, files[i]));
        recentItems_[i]->setText(caption);
        recentItems_[i]->setVisible(caption.size() > 4);
    }
    recentSeparator_->setVisible(recentItems_[0]->isVisible());
}

void TMainForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (activated_) {
        return;
    }
    activated_ = true;
    if (store_.readInt("SaveAppWinPos").value_or(0) == 1) {
        setGeometry(store_.readInt("AppWinPosX").value_or(0),
                    store_.readInt("AppWinPosY").value_or(0),
                    std::max(200, store_.readInt("AppWinPosWidth").value_or(0)),
                    std::max(200, store_.readInt("AppWinPosHeight").value_or(0)));
    }
    UpdateRecentFiles(false);
    if (!commandLineFile_.empty()) {
        // Opened once the window is up, so that its questions have a window to stand on.
        QTimer::singleShot(0, this, [this] {
            guarded([this] {
                std::error_code ec;
                if (fs::is_regular_file(commandLineFile_, ec)) {
                    openDocument(commandLineFile_);
                }
            });
        });
    }
}

void TMainForm::closeEvent(QCloseEvent* event) {
    bool mayClose = false;
    guarded([&] { mayClose = session_->closeQuery(); });
    if (!mayClose) {
        event->ignore();
        return;
    }
    // Settings that cannot be written are reported, and the window closes all the same.
    guarded([&] {
        const QRect g = geometry();
        store_.writeInt("AppWinPosX", g.x());
        store_.writeInt("AppWinPosY", g.y());
        store_.writeInt("AppWinPosWidth", g.width());
        store_.writeInt("AppWinPosHeight", g.height());
        SaveSettings();
    });
    FindDialog1_->close();
    guarded([&] {
        engine::DeleteEmbeddedTempFiles(session_->embedded);
        engine::DeleteSavedTempFiles(session_->embedded);
    });
    build_->clearPassword();
    event->accept();
}

// --- the document's views -------------------------------------------------------------------

void TMainForm::showConversionLog(const std::vector<std::string>& lines) {
    QDialog view(this);
    view.setWindowTitle("View");
    auto* layout = new QVBoxLayout(&view);
    auto* text = new QPlainTextEdit(&view);
    text->setReadOnly(true);
    text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    for (const std::string& line : lines) {
        text->appendPlainText(toQString(line));
        log_->add(line);
    }
    layout->addWidget(text);
    auto* close = new QPushButton("&Close", &view);
    connect(close, &QPushButton::clicked, &view, &QDialog::accept);
    layout->addWidget(close, 0, Qt::AlignRight);
    view.resize(600, 400);
    if (ownMessages_) {
        view.exec();  // scripted runs have no one to close it
    }
}

void TMainForm::showParseError(const editor::ParseErrorInfo& error) {
    PageControl_->blockSignals(true);
    PageControl_->setCurrentIndex(SourceTab);
    PageControl_->blockSignals(false);
    shownTab_ = SourceTab;
    EditView_->setPlainText(toQString(error.text));
    sourceStatus_->setText(QString("Error on line: %1 position: %2 abs at: %3 error msg: %4")
                               .arg(error.line)
                               .arg(error.column)
                               .arg(error.offset)
                               .arg(toQString(error.message)));
    sourceStatus_->setVisible(true);
    const auto bytes = static_cast<std::size_t>(std::max<long long>(0, error.offset));
    const int at = static_cast<int>(
        toQString(std::string_view(error.text).substr(0, std::min(bytes, error.text.size())))
            .size());
    QTextCursor cursor = EditView_->textCursor();
    cursor.setPosition(std::min(at, static_cast<int>(EditView_->document()->characterCount() - 1)));
    EditView_->setTextCursor(cursor);
    EditView_->document()->setModified(true);
    EditView_->ensureCursorVisible();
    parseErrorShown_ = true;
}

void TMainForm::documentOpened(const fs::path& path) {
    UpdateRecentFiles(true, path.string());
}

void TMainForm::modelAboutToBeRebuilt() {
    currentState_.reset();
    if (saving_) {
        savedExpanded_ = expandedPaths();
        savedSelection_ = pathOf(selectedNode());
    } else {
        undo_->clear();
    }
    attributeElement_ = {};
    childModel_->setRows({});
    fillingAttributes_ = true;
    AttrProperties_->setRowCount(0);
    fillingAttributes_ = false;
    treeModel_->clear();
}

void TMainForm::modelRebuilt() {
    fillFromDocument();
    if (saving_) {
        restoreView(savedExpanded_, savedSelection_);
    }
    DtdView_->setPlainText(toQString(session_->dtd.text()));
    setWindowTitle(toQString(session_->caption));
}

void TMainForm::fillFromDocument() {
    treeUpdating_ = true;
    treeModel_->setDocument(session_->model.empty() ? pugi::xml_node() : session_->model.dom());
    treeUpdating_ = false;
    if (const pugi::xml_node root = session_->model.documentElement()) {
        TreeView_->expand(treeModel_->indexOf(root));
        selectNode(root);  // the child list shows the document's parts at once
        return;
    }
    selectionChanged();
}

void TMainForm::afterOpen(editor::CommandResult result) {
    readV2Object();
    setWindowTitle(toQString(session_->caption));
    if (result == editor::Outcome::Cancelled) {
        updateActions();
        return;
    }
    if (result == editor::Outcome::Failed) {
        setNormalTabVisible(false);
        if (parseErrorShown_) {
            parseErrorShown_ = false;  // the Source tab shows where the text went wrong
        } else {
            PageControl_->setCurrentIndex(StructureTab);
        }
        updateActions();
        return;
    }
    parseErrorShown_ = false;
    // The previous document's values never stay in the grid: the schema's defaults come back
    // before anything else is shown.
    metadata_->setSubject({});
    metadata_->chooseSchema();
    setMetadataShown(!session_->readOnly);
    if (v2_) {
        // Read-only: the Normal tab carries only the documents of the object.
        setWindowTitle(toQString(session_->caption) + " [Read-Only]");
        statusBar()->showMessage(
            "Read-only: a VERS V2 object made by another program. Build, Save and editing are "
            "off; Save As makes an unsigned copy.");
        setNormalTabVisible(true);
        PageControl_->setCurrentIndex(NormalTab);
        RebuildFilesList();
        setFilesPane(true);
    } else if (session_->vers) {
        setNormalTabVisible(false);
        PageControl_->setCurrentIndex(StructureTab);
    } else {
        setNormalTabVisible(true);
        // The document's values over the current schema's defaults.
        LoadPackageMetadata();
        PageControl_->setCurrentIndex(NormalTab);
        RebuildFilesList();
        setFilesPane(!session_->templateFlag);
    }
    updateActions();
}

void TMainForm::readV2Object() {
    v2_.reset();
    validationShown_ = false;
    if (session_->model.empty() || session_->fileName.empty() || !session_->readOnly) {
        return;
    }
    try {
        if (vers::isVersV2File(session_->fileName)) {
            v2_ = vers::readV2File(session_->fileName);
        }
    } catch (const std::exception& e) {
        log_->add(std::string("This VERS V2 object cannot be read: ") + e.what());
        v2_ = vers::V2Object();
    }
}

void TMainForm::afterSave() {
    // The file was read again: the tabs fit what it now is, and the user stays where he was.
    setNormalTabVisible(!session_->vers);
    RebuildFilesList();
}

void TMainForm::setMetadataShown(bool shown) {
    metadataArea_->setVisible(shown);
    metadataBar_->setVisible(shown);
}

void TMainForm::setNormalTabVisible(bool visible) {
    PageControl_->setTabVisible(NormalTab, visible);
}

void TMainForm::RebuildFilesList() {
    FilesListView_->setUpdatesEnabled(false);
    FilesListView_->clear();
    if (v2_) {
        QList<QTreeWidgetItem*> items;
        for (std::size_t i = 0; i < v2_->documents.size(); ++i) {
            const vers::V2Document& d = v2_->documents[i];
            QString row = toQString(d.name) + "  (revision " + QString::number(d.revision) + ", " +
                          QString::number(d.size) + " bytes)";
            if (!d.pointsTo.empty()) {
                row += "  pointer to " + toQString(d.pointsTo) + (d.resolved ? "" : ", missing");
            }
            auto* item = new QTreeWidgetItem({row});
            item->setData(0, Qt::UserRole, static_cast<qulonglong>(i));
            items << item;
        }
        FilesListView_->addTopLevelItems(items);
        FilesListView_->setUpdatesEnabled(true);
        return;
    }
    const std::vector<std::string> rows = editor_->fileRows();
    QList<QTreeWidgetItem*> items;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        auto* item = new QTreeWidgetItem({toQString(rows[i])});
        item->setData(0, Qt::UserRole, static_cast<qulonglong>(i));
        items << item;
    }
    FilesListView_->addTopLevelItems(items);
    FilesListView_->setUpdatesEnabled(true);
}

void TMainForm::setFilesPane(bool open) {
    filesPaneOpen_ = open;
    FilesListView_->setVisible(open);
}

void TMainForm::setAttributePane(bool open) {
    attributePaneOpen_ = open;
    if (open) {
        listSplitter_->setSizes({300, 160});
    } else {
        listSplitter_->setSizes({1, 0});
    }
}

pugi::xml_node TMainForm::selectedNode() const {
    return treeModel_->nodeAt(TreeView_->currentIndex());
}

void TMainForm::selectNode(pugi::xml_node node) {
    const QModelIndex index = treeModel_->indexOf(node);
    if (!index.isValid()) {
        return;
    }
    TreeView_->setCurrentIndex(index);
    TreeView_->scrollTo(index);
}

void TMainForm::selectionChanged() {
    childModel_->setRows({});
    if (treeUpdating_) {
        return;
    }
    const pugi::xml_node node = selectedNode();
    childModel_->setRows(editor::childRows(*session_, node));
    fillAttributes(node);
    updateActions();
}

void TMainForm::fillAttributes(pugi::xml_node node) {
    attributeElement_ = {};
    fillingAttributes_ = true;
    AttrProperties_->setRowCount(0);
    switch (editor::attributePaneFor(*session_, node)) {
        case editor::AttributePane::Empty:
            break;
        case editor::AttributePane::Collapse:
            attributeElement_ = node;
            setAttributePane(false);
            break;
        case editor::AttributePane::Open: {
            attributeElement_ = node;
            int row = 0;
            for (pugi::xml_attribute a : node.attributes()) {
                AttrProperties_->insertRow(row);
                auto* name = new QTableWidgetItem(toQString(a.name()));
                name->setFlags(name->flags() & ~Qt::ItemIsEditable);
                AttrProperties_->setItem(row, 0, name);
                AttrProperties_->setItem(row, 1, new QTableWidgetItem(toQString(a.value())));
                ++row;
            }
            if (!attributePaneOpen_) {
                setAttributePane(true);
            }
            break;
        }
    }
    fillingAttributes_ = false;
}

pugi::xml_node TMainForm::attributeElement() const {
    return attributeElement_;
}

QString TMainForm::selectedAttributeName() const {
    const int row = AttrProperties_->currentRow();
    if (row < 0 || !AttrProperties_->item(row, 0)) {
        return {};
    }
    return AttrProperties_->item(row, 0)->text();
}

void TMainForm::attributeEdited(int row, int column) {
    if (v2_ && !fillingAttributes_ && attributeElement_) {
        fillAttributes(attributeElement_);  // read-only: the value typed goes again
        return;
    }
    if (fillingAttributes_ || column != 1 || !attributeElement_) {
        return;
    }
    const std::string name = toStdString(AttrProperties_->item(row, 0)->text());
    const std::string value = toStdString(AttrProperties_->item(row, 1)->text());
    const pugi::xml_node element = attributeElement_;
    // Run after the editor has closed: the refresh refills the grid it belongs to.
    QTimer::singleShot(0, this, [this, element, name, value] {
        if (element != attributeElement_) {
            return;
        }
        guarded([&] {
            runEdit("Edit attribute", {{element.parent()}},
                    [&] { return editor_->SetAttributeValue(element, name, value); });
        });
    });
}

// --- editing --------------------------------------------------------------------------------

std::vector<std::vector<int>> TMainForm::expandedPaths() const {
    std::vector<std::vector<int>> expanded;
    const std::function<void(const QModelIndex&)> collect = [&](const QModelIndex& parent) {
        for (int row = 0; row < treeModel_->rowCount(parent); ++row) {
            const QModelIndex index = treeModel_->index(row, 0, parent);
            if (TreeView_->isExpanded(index)) {
                expanded.push_back(pathOf(treeModel_->nodeAt(index)));
                collect(index);
            }
        }
    };
    collect({});
    return expanded;
}

void TMainForm::restoreView(const std::vector<std::vector<int>>& expanded,
                            const std::vector<int>& selected) {
    treeUpdating_ = true;
    for (const std::vector<int>& path : expanded) {
        TreeView_->expand(treeModel_->indexOf(nodeAtPath(session_->model.dom(), path)));
    }
    treeUpdating_ = false;
    if (const pugi::xml_node node = nodeAtPath(session_->model.dom(), selected)) {
        selectNode(node);
    }
    selectionChanged();
}

TMainForm::Snapshot TMainForm::takeSnapshot() {
    if (!currentState_) {
        auto state = std::make_shared<DocumentState>();
        state->dom.reset(session_->model.dom());
        if (!session_->included.empty()) {
            std::unordered_map<pugi::xml_node_struct*, std::size_t> position;
            std::size_t at = 0;
            for (pugi::xml_node node : editor::descendants(session_->model.dom())) {
                position.emplace(node.internal_object(), at++);
            }
            for (const editor::IncludedFile& file : session_->included) {
                const auto found = position.find(file.entry.internal_object());
                state->files.emplace_back(file.reference,
                                          found == position.end() ? kNoEntry : found->second);
            }
        }
        currentState_ = std::move(state);
    }
    return {currentState_, pathOf(selectedNode())};
}

void TMainForm::restoreSnapshot(const Snapshot& snapshot) {
    // Expanded items are found again by their place, as the nodes themselves are new.
    const std::vector<std::vector<int>> expanded = expandedPaths();
    attributeElement_ = {};
    childModel_->setRows({});
    treeModel_->clear();
    session_->model.clear();
    session_->model.dom().reset(snapshot.state->dom);
    session_->applyEndTagMarks();
    session_->included.clear();
    std::vector<pugi::xml_node> byPosition;
    if (!snapshot.state->files.empty()) {
        for (pugi::xml_node node : editor::descendants(session_->model.dom())) {
            byPosition.push_back(node);
        }
    }
    for (const auto& [reference, position] : snapshot.state->files) {
        session_->included.add(
            reference, position < byPosition.size() ? byPosition[position] : pugi::xml_node());
    }
    currentState_ = snapshot.state;
    treeUpdating_ = true;
    treeModel_->setDocument(session_->model.dom());
    treeUpdating_ = false;
    restoreView(expanded, snapshot.selection);
    session_->modified = !undo_->isClean();
    if (PageControl_->currentIndex() == NormalTab) {
        RebuildFilesList();
    }
}

void TMainForm::runEdit(const QString& label, const std::vector<RefreshAt>& refresh,
                        const std::function<bool()>& command,
                        std::function<pugi::xml_node()> selectAfter) {
    if (session_->model.empty()) {
        command();  // the command gives its own refusal
        return;
    }
    Snapshot before = takeSnapshot();
    const bool wasModified = session_->modified;
    const std::size_t filesBefore = session_->included.size();
    session_->modified = false;
    bool done = false;
    try {
        done = command();
    } catch (const std::exception& e) {
        error(e.what());
    }
    const bool changed = session_->modified;
    const bool filesChanged = session_->included.size() != filesBefore;
    if (changed || filesChanged) {
        currentState_.reset();
    }
    session_->modified = wasModified || changed;
    pugi::xml_node select = selectAfter ? selectAfter() : pugi::xml_node();
    refreshTree(refresh);
    if (select) {
        selectNode(select);
    }
    selectionChanged();
    if (filesChanged) {
        // The included files live beside the document: an undo could not give them back.
        const bool modified = session_->modified;
        undo_->clear();
        session_->modified = modified;
        if (modified) {
            undo_->resetClean();  // no step of the history is the saved text any more
        }
        statusBar()->showMessage(
            "Adding or removing an included file cannot be undone: the undo history was cleared.");
        if (PageControl_->currentIndex() == NormalTab) {
            RebuildFilesList();
        }
    } else if (changed) {
        undo_->push(new SnapshotCommand(*this, label, std::move(before), takeSnapshot()));
    }
    (void)done;
    updateActions();
}

void TMainForm::refreshTree(const std::vector<RefreshAt>& at) {
    treeUpdating_ = true;
    if (at.empty()) {
        treeModel_->refresh({}, true);
    }
    for (const RefreshAt& place : at) {
        treeModel_->refresh(place.node, place.deep);
    }
    treeUpdating_ = false;
}

namespace {

// The parent of a node, for refreshing: the document when the node is at the top.
pugi::xml_node parentOf(pugi::xml_node node) {
    return node ? node.parent() : pugi::xml_node();
}

}  // namespace

void TMainForm::InsertText1Click() {
    const pugi::xml_node node = selectedNode();
    runEdit("Insert Text", {{parentOf(node)}}, [&] { return editor_->InsertText(node); });
}

void TMainForm::InsertComment1Click() {
    const pugi::xml_node node = selectedNode();
    runEdit("Insert Comment", {{parentOf(node)}}, [&] { return editor_->InsertComment(node); });
}

void TMainForm::InsertProcessingInstruction1Click() {
    const pugi::xml_node node = selectedNode();
    runEdit("Insert Processing Instruction", {{parentOf(node)}},
            [&] { return editor_->InsertProcessingInstruction(node); });
}

void TMainForm::InsertCDATASection1Click() {
    const pugi::xml_node node = selectedNode();
    runEdit("Insert CDATA Section", {{parentOf(node)}}, [&] { return editor_->InsertCData(node); });
}

void TMainForm::AddTextasChild1Click() {
    const pugi::xml_node node = selectedNode();
    runEdit("Add Text as Child", {{node}}, [&] { return editor_->AddTextAsChild(node); });
}

void TMainForm::AddCDATAasChild1Click() {
    const pugi::xml_node node = selectedNode();
    runEdit("Add CDATA as Child", {{node}}, [&] { return editor_->AddCDataAsChild(node); });
}

void TMainForm::InsertElement1Click() {
    const pugi::xml_node node = selectedNode();
    runEdit("Insert Element", {{parentOf(node)}}, [&] { return editor_->insertElement(node); });
}

void TMainForm::AddElementasChild1Click() {
    const pugi::xml_node node = selectedNode();
    runEdit("Add Element as Child", {{node}}, [&] { return editor_->addElementAsChild(node); });
}

void TMainForm::DuplicateClick() {
    const pugi::xml_node node = selectedNode();
    runEdit("Duplicate", {{parentOf(node)}}, [&] { return editor_->Duplicate(node); });
}

void TMainForm::PromoteClick() {
    const pugi::xml_node node = selectedNode();
    runEdit(
        "Promote", {{parentOf(parentOf(node))}, {parentOf(node)}},
        [&] { return editor_->Promote(node); }, [node] { return node; });
}

void TMainForm::DemoteClick() {
    const pugi::xml_node node = selectedNode();
    runEdit(
        "Demote", {{parentOf(node)}, {node ? node.previous_sibling() : pugi::xml_node()}},
        [&] { return editor_->Demote(node); }, [node] { return node; });
}

void TMainForm::MoveUpClick() {
    const pugi::xml_node node = selectedNode();
    runEdit(
        "Move Up", {{parentOf(node)}}, [&] { return editor_->MoveUp(node); },
        [node] { return node; });
}

void TMainForm::MoveDownClick() {
    const pugi::xml_node node = selectedNode();
    runEdit(
        "Move Down", {{parentOf(node)}}, [&] { return editor_->MoveDown(node); },
        [node] { return node; });
}

void TMainForm::NormalizeClick() {
    const pugi::xml_node node = selectedNode();
    runEdit("Normalize", {{node, true}}, [&] { return editor_->Normalize(node); });
}

void TMainForm::DeleteNode1Click() {
    QCoreApplication::processEvents();
    const pugi::xml_node node = selectedNode();
    pugi::xml_node next;
    runEdit(
        "Delete Node", {{parentOf(node)}},
        [&] {
            const auto after = editor_->DeleteNode(node);
            if (after) {
                next = *after;
            }
            return static_cast<bool>(after);
        },
        [&] { return next; });
}

void TMainForm::CollapseClick() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    TreeView_->collapseAll();
    QApplication::restoreOverrideCursor();
}

void TMainForm::ExpandClick() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    TreeView_->expandAll();
    QApplication::restoreOverrideCursor();
}

void TMainForm::TreeViewDblClick() {
    if (v2_) {
        return;  // read-only: no text is edited
    }
    const pugi::xml_node node = selectedNode();
    if (!node) {
        return;
    }
    if (node.type() == pugi::node_element && node.first_child()) {
        const QModelIndex index = TreeView_->currentIndex();
        TreeView_->setExpanded(index, !TreeView_->isExpanded(index));
        return;
    }
    runEdit("Edit", {{node.type() == pugi::node_element ? node : parentOf(node)}},
            [&] { return editor_->editNode(node); });
}

void TMainForm::ListViewDblClick() {
    if (v2_) {
        return;  // read-only: no text is edited
    }
    const pugi::xml_node node = childModel_->nodeAt(ListView_->currentIndex().row());
    if (!node) {
        return;
    }
    const QModelIndex index = treeModel_->indexOf(node);
    if (!index.isValid()) {
        error("Tree Item Not Found");
        return;
    }
    if (node.first_child()) {
        selectNode(node);
        TreeView_->expand(index);
        return;
    }
    if (node.type() == pugi::node_element && node.first_attribute()) {
        selectNode(node);
        return;
    }
    const pugi::xml_node selected = selectedNode();
    runEdit(
        "Edit", {{parentOf(node)}}, [&] { return editor_->EditNodeContent(node); },
        [selected] { return selected; });
}

void TMainForm::AddAttribute1Click() {
    const pugi::xml_node element = attributeElement();
    if (!element) {
        return;
    }
    runEdit(
        "Add Attribute", {{parentOf(element)}}, [&] { return editor_->AddAttribute(element); },
        [element] { return element; });
}

void TMainForm::EditFullAttribute1Click() {
    const pugi::xml_node element = attributeElement();
    const QString name = selectedAttributeName();
    if (!element || name.isEmpty()) {
        return;
    }
    runEdit(
        "Edit Full Attribute", {{parentOf(element)}},
        [&] { return editor_->EditFullAttribute(element, toStdString(name)); },
        [element] { return element; });
}

void TMainForm::RemoveAttribute1Click() {
    const pugi::xml_node element = attributeElement();
    const QString name = selectedAttributeName();
    if (!element || name.isEmpty()) {
        return;
    }
    runEdit(
        "Remove Attribute", {{parentOf(element)}},
        [&] { return editor_->RemoveAttribute(element, toStdString(name)); },
        [element] { return element; });
}

void TMainForm::AddGUID1Click() {
    const pugi::xml_node element = attributeElement();
    if (!element) {
        return;
    }
    runEdit(
        "Add GUID", {{parentOf(element)}}, [&] { return editor_->AddGuid(element); },
        [element] { return element; });
}

// --- included files -------------------------------------------------------------------------

void TMainForm::SelectFiles1Click() {
    runEdit("Add Files", {}, [&] { return editor_->addFiles(); });
    RebuildFilesList();
}

namespace {

// "File n of N" and the bytes so far on the Processing tab's bar while files are encoded.
class ProgressBarFeed : public packaging::BuildProgress {
  public:
    explicit ProgressBarFeed(QProgressBar* bar) : bar_(bar) {}
    void encodingFile(std::size_t number, std::size_t total, const fs::path&, std::uint64_t done,
                      std::uint64_t all) override {
        bar_->setVisible(true);
        // Kilobytes keep the range within an int for any size.
        bar_->setRange(0, static_cast<int>(std::max<std::uint64_t>(all / 1024, 1)));
        bar_->setValue(static_cast<int>(done / 1024));
        bar_->setFormat(QString("File %1 of %2 (%3 of %4 bytes)")
                            .arg(number)
                            .arg(total)
                            .arg(static_cast<qulonglong>(done))
                            .arg(static_cast<qulonglong>(all)));
        QCoreApplication::processEvents();
    }

  private:
    QProgressBar* bar_;
};

}  // namespace

void TMainForm::BuildPackage1Click() {
    const bool starts = !session_->model.empty() && !session_->templateFlag;
    if (starts) {
        PageControl_->setCurrentIndex(ProcessingTab);
    }
    ProgressBarFeed progress(buildProgress_);
    build_->progress = &progress;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool built = build_->buildPackage();
    QApplication::restoreOverrideCursor();
    build_->progress = nullptr;
    buildProgress_->setVisible(false);
    if (built) {
        afterOpen(editor::CommandResult{editor::Outcome::Done});
        PageControl_->setCurrentIndex(ProcessingTab);
    } else if (starts) {
        // The build gave entries their include comments and compression instructions.
        modelAboutToBeRebuilt();
        modelRebuilt();
        RebuildFilesList();
    }
    setWindowTitle(toQString(session_->caption));
    updateActions();
}

void TMainForm::ExtractFiles1Click() {
    if (v2_) {
        // The documents of a V2 object, each under its own name, straight into the folder.
        packaging::ExtractOptionsModel model;
        for (const vers::V2Document& d : v2_->documents) {
            if (!d.nestedObject) {
                model.rows.push_back(d.name);
            }
        }
        model.selectAll();
        model.useFolderNames = false;
        model.folder = engine::trim(settings_.extractPath);
        if (model.folder.empty()) {
            model.folder = (programFolder_ / "extract").string();
        }
        if (!extractOptions_->run(model)) {
            return;
        }
        std::vector<std::string> wanted;
        for (std::size_t i = 0; i < model.rows.size(); ++i) {
            if (model.checked[i]) {
                wanted.push_back(model.rows[i]);
            }
        }
        if (wanted.empty()) {
            return;
        }
        PageControl_->setCurrentIndex(ProcessingTab);
        log_->clear();
        QApplication::setOverrideCursor(Qt::WaitCursor);
        packaging::extractV2Object(session_->fileName, model.folder, wanted, *log_);
        QApplication::restoreOverrideCursor();
        return;
    }
    if (!session_->model.empty() && session_->state == editor::DocumentState::OpenedPackage &&
        !session_->embedded.names.empty()) {
        PageControl_->setCurrentIndex(ProcessingTab);
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const packaging::ExtractSummary summary = extract_->extractFiles();
    QApplication::restoreOverrideCursor();
    SaveSettings();
    if (!summary.wrongPassword.empty()) {
        // The log says it line by line; a wrong password is worth a box of its own.
        std::string names;
        for (const std::string& name : summary.wrongPassword) {
            names += "\n" + name;
        }
        error(
            "The password is wrong: these files could not be opened with it and were not "
            "extracted:" +
            names);
    }
}

namespace {

// "File n of N", the bytes of the files begun so far and the time since the run started, and
// the window kept alive between files so that "&Cancel Build" reaches the run.
class BatchProgressFeed : public packaging::BatchProgress {
  public:
    BatchProgressFeed(QProgressBar* bar, const packaging::PackageBuildCommand& build,
                      const std::vector<packaging::BatchFile>& files)
        : bar_(bar), build_(build), started_(nowSeconds()) {
        for (const packaging::BatchFile& file : files) {
            std::error_code ec;
            const auto size = fs::file_size(file.path, ec);
            sizes_.push_back(ec ? 0 : size);
            all_ += sizes_.back();
        }
    }
    bool cancelRequested() override {
        QCoreApplication::processEvents();
        return build_.cancelRequested();
    }
    void fileStarting(std::size_t number, std::size_t total, const fs::path&) override {
        done_ += number - 1 < sizes_.size() ? sizes_[number - 1] : 0;
        bar_->setVisible(true);
        bar_->setRange(0, static_cast<int>(total));
        bar_->setValue(static_cast<int>(number));
        bar_->setFormat(QString("File %1 of %2 (%3 of %4 bytes, %5 s)")
                            .arg(number)
                            .arg(total)
                            .arg(static_cast<qulonglong>(done_))
                            .arg(static_cast<qulonglong>(all_))
                            .arg(nowSeconds() - started_, 0, 'f', 1));
        QCoreApplication::processEvents();
    }

  private:
    QProgressBar* bar_;
    const packaging::PackageBuildCommand& build_;
    std::vector<std::uint64_t> sizes_;
    std::uint64_t all_ = 0;
    std::uint64_t done_ = 0;
    double started_;
};

}  // namespace

void TMainForm::BatchPackageBuild1Click() {
    TBatchForm dialog(
        this, settings_.batchOverwrite, settings_.batchStopOnError, *messages_,
        [this] {
            return files_->chooseOpenFiles("Add Files", "All Files (*.*)|*.*", programFolder_);
        },
        [this](const std::string& current) -> std::optional<std::string> {
            PasswordWindow window(this, current, false, programFolder_);
            if (window.exec() != QDialog::Accepted) {
                return std::nullopt;
            }
            return window.password();
        });
    log_->clear();
    PageControl_->setCurrentIndex(ProcessingTab);
    if (dialog.exec() != QDialog::Accepted) {
        log_->add("*** Batch process cancelled.");
        return;
    }
    build_->setBuildPassword(dialog.list.password);
    settings_.batchOverwrite = dialog.overwrite();
    settings_.batchStopOnError = dialog.stopOnError();
    metadata_->closeEditor();
    const std::vector<std::string> lines =
        packaging::gatherBatchMetadataLines(metadata::metadataDataRows(metadata_->table()),
                                            metadata_->subject(), settings_.subjectMetaName);
    packaging::BatchOptions options;
    options.buildFolder = fs::path(settings_.buildPath);
    options.tempFolder = session_->tempFolder();
    options.password = dialog.list.password;
    options.overwrite = dialog.overwrite();
    options.stopOnError = dialog.stopOnError();
    options.jobs = std::max(1u, std::thread::hardware_concurrency());
    std::error_code ec;
    fs::create_directories(options.buildFolder, ec);
    BatchProgressFeed progress(buildProgress_, *build_, dialog.list.rows);
    build_->resetCancel();
    cancelBuild_->setEnabled(true);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        packaging::runBatchBuild(dialog.list.rows, lines, options, *log_, *messages_, progress);
    } catch (const std::exception& e) {
        messages_->show(platform::MessageKind::Error, e.what(), platform::MessageButtons::Ok);
    }
    QApplication::restoreOverrideCursor();
    cancelBuild_->setEnabled(false);
    buildProgress_->setVisible(false);
    updateActions();
}

void TMainForm::BtnStopClick() {
    build_->cancelBuild();
    QCoreApplication::processEvents();
    cancelBuild_->setEnabled(false);
}

void TMainForm::RemoveFile1Click() {
    QTreeWidgetItem* row = FilesListView_->currentItem();
    if (!row) {
        return;
    }
    const auto index = static_cast<std::size_t>(row->data(0, Qt::UserRole).toULongLong());
    runEdit("Remove File", {}, [&] { return editor_->removeFile(index); });
    RebuildFilesList();
}

void TMainForm::RemoveFile2Click() {
    runEdit("Remove Files", {}, [&] { return editor_->removeFiles(); });
    RebuildFilesList();
}

// --- files ----------------------------------------------------------------------------------

void TMainForm::openDocument(const fs::path& path) {
    afterOpen(session_->OpenDocumentFile(path));
}

void TMainForm::FileOpen1Execute() {
    afterOpen(session_->openFile());
}

void TMainForm::reportGenerationFailure(const std::exception& e) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(
        abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status), std::free);
    const std::string type = status == 0 && name ? name.get() : typeid(e).name();
    messages_->show(platform::MessageKind::Information, "Error\n" + type + "\n" + e.what(),
                    platform::MessageButtons::Ok);
}

void TMainForm::GenerateDocumentInstance(packaging::SkeletonKind kind) {
    modelAboutToBeRebuilt();
    std::exception_ptr failure;
    try {
        const std::optional<std::string> root = session_->dtd.RootElementName();
        if (!root) {
            throw engine::VelError("The DTD declares no document type.");
        }
        statusBar()->showMessage(toQString("Building new " + *root + " document instance..."));
        engine::DeleteEmbeddedTempFiles(session_->embedded);
        engine::DeleteSavedTempFiles(session_->embedded);
        session_->embedded.data.clear();
        session_->embedded.names.clear();
        session_->model.clear();
        session_->included.clear();
        const std::string text =
            packaging::DocumentSkeletonText(kind, settings_.xmlnsVers, settings_.xmlnsNaa);
        statusBar()->showMessage("Resetting Tree...");
        session_->modified = true;
        session_->model.loadText(text);
        session_->applyEndTagMarks();
    } catch (...) {
        failure = std::current_exception();
    }
    session_->included.clear();
    modelRebuilt();
    RebuildFilesList();
    statusBar()->showMessage("New Document Build Complete");
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void TMainForm::xmlPackage1Click() {
    TNewDocumentDialog dialog(this, false, *messages_, *files_, settings_.nativeTemplate);
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    const bool makeTemplate = dialog.choice() == int(packaging::NewNativeChoice::CreateTemplate);
    setNormalTabVisible(true);
    setMetadataShown(true);
    metadata_->setSubject({});
    session_->vers = false;
    session_->readOnly = false;
    v2_.reset();
    session_->untitled = true;
    session_->state =
        makeTemplate ? editor::DocumentState::NewTemplate : editor::DocumentState::NewPackage;
    session_->packageFile = !makeTemplate;
    session_->templateFlag = makeTemplate;
    if (dialog.setAsDefault() && !makeTemplate) {
        settings_.nativeTemplate = dialog.templatePath();
    }
    session_->dtd.load(false, session_->localDtd());
    DtdView_->setPlainText(toQString(session_->dtd.text()));
    if (makeTemplate) {
        try {
            GenerateDocumentInstance(packaging::SkeletonKind::Native);
            session_->fileName.clear();
            session_->caption = "Velmora - New Package Template";
            metadata_->chooseSchema();
            LoadPackageMetadata();
            setFilesPane(false);
        } catch (const std::exception& e) {
            reportGenerationFailure(e);
        }
    } else {
        bool opened = false;
        try {
            opened = session_->LoadDocument(std::filesystem::path(dialog.templatePath()));
        } catch (const std::exception&) {
            opened = false;
        }
        if (opened) {
            session_->fileName.clear();
            session_->caption = "Velmora(tm) Professional - New Package";
            metadata_->chooseSchema();
            LoadPackageMetadata();
            RebuildFilesList();
        } else {
            messages_->show(platform::MessageKind::Error, packaging::kNewTemplateOpenFailed,
                            platform::MessageButtons::Ok);
        }
    }
    setWindowTitle(toQString(session_->caption));
    if (PageControl_->currentIndex() == NormalTab) {
        tabChanged(NormalTab);
    } else {
        PageControl_->setCurrentIndex(NormalTab);
    }
    updateActions();
}

void TMainForm::FileNew1Execute() {
    // The DTD is read before anything changes: without a usable one no VEO can be made, and the
    // open document stays as it is.
    editor::DtdView veoDtd;
    try {
        veoDtd.load(true, session_->localDtd());
    } catch (const std::exception& e) {
        error(e.what());
        return;
    }
    if (!veoDtd.RootElementName()) {
        error("Local DTD file " + session_->localDtd().string() +
              " declares no document type: it cannot be used.");
        return;
    }
    TNewDocumentDialog dialog(this, true, *messages_, *files_, settings_.veoTemplate);
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    using packaging::NewVeoChoice;
    const auto choice = static_cast<NewVeoChoice>(dialog.choice());
    PageControl_->setCurrentIndex(StructureTab);
    setNormalTabVisible(false);
    session_->vers = true;
    session_->readOnly = false;
    v2_.reset();
    session_->untitled = true;
    if (choice == NewVeoChoice::CreateTemplate) {
        session_->state = dialog.fileTemplate() ? editor::DocumentState::NewVeoFileTemplate
                                                : editor::DocumentState::NewTemplate;
        session_->packageFile = false;
        session_->templateFlag = true;
    } else {
        session_->state = choice == NewVeoChoice::CreatePackage
                              ? editor::DocumentState::NewPackage
                              : editor::DocumentState::NewVersFile;
        session_->packageFile = choice == NewVeoChoice::CreatePackage;
        session_->templateFlag = false;
        if (dialog.setAsDefault()) {
            settings_.veoTemplate = dialog.templatePath();
        }
    }
    session_->dtd = std::move(veoDtd);
    DtdView_->setPlainText(toQString(session_->dtd.text()));
    if (choice == NewVeoChoice::CreateTemplate) {
        try {
            GenerateDocumentInstance(dialog.fileTemplate() ? packaging::SkeletonKind::VeoFile
                                                           : packaging::SkeletonKind::VeoRecord);
            session_->fileName.clear();
            session_->caption = dialog.fileTemplate() ? "Velmora - New VEO File Template"
                                                      : "Velmora - New Package Template";
        } catch (const std::exception& e) {
            reportGenerationFailure(e);
        }
    } else {
        bool opened = false;
        try {
            opened = session_->LoadDocument(std::filesystem::path(dialog.templatePath()));
        } catch (const std::exception&) {
            opened = false;
        }
        if (opened) {
            session_->fileName.clear();
            session_->caption = choice == NewVeoChoice::CreatePackage ? "Velmora - New Package"
                                                                      : "Velmora - New VEO File";
            RebuildFilesList();
        } else {
            messages_->show(platform::MessageKind::Error, packaging::kNewTemplateOpenFailed,
                            platform::MessageButtons::Ok);
        }
    }
    setWindowTitle(toQString(session_->caption));
    updateActions();
}

void TMainForm::FileSave1Execute() {
    saving_ = true;
    const bool saved = static_cast<bool>(session_->save());
    saving_ = false;
    if (saved) {
        undo_->setClean();
        afterSave();
    }
    setWindowTitle(toQString(session_->caption));
    updateActions();
}

void TMainForm::FileSaveAs1Execute() {
    if (session_->readOnly) {
        if (messages_->show(MessageKind::Confirmation,
                            "This VERS V2 object is signed. Its signatures do not carry over: "
                            "the copy is saved without them, unsigned. Continue?",
                            MessageButtons::YesNo) != platform::MessageAnswer::Yes) {
            return;
        }
        fs::path copy;
        if (session_->saveUnsignedCopy(copy)) {
            afterOpen(session_->OpenDocumentFile(copy));
        }
        return;
    }
    saving_ = true;
    const bool saved = static_cast<bool>(session_->saveAs());
    saving_ = false;
    if (saved) {
        undo_->setClean();
        afterSave();
    }
    setWindowTitle(toQString(session_->caption));
    updateActions();
}

void TMainForm::Validate1Click() {
    if (session_->fileName.empty()) {
        return;
    }
    log_->clear();
    const fs::path file = session_->fileName;
    try {
        const vers::DtdChoice choice = vers::chooseDtd(file, programFolder_);
        log_->add("Validating " + file.string() + " against " +
                  (choice.kind == vers::DtdChoice::Native ? std::string("the native DTD")
                                                          : choice.describe()));
        if (session_->modified) {
            log_->add("The document has unsaved changes: the file as saved is validated.");
        }
        const vers::ValidationResult result =
            choice.kind == vers::DtdChoice::Native
                ? vers::validateWithDtdText(file, editor::nativeDtdText())
                : vers::validateWithDtd(file, choice.kind == vers::DtdChoice::File
                                                  ? std::optional(choice.file)
                                                  : std::nullopt);
        for (const vers::ValidationError& e : result.errors) {
            log_->add("Line " + std::to_string(e.line) +
                      (e.column > 0 ? ", column " + std::to_string(e.column) : std::string()) +
                      ": " + e.message);
        }
        log_->add(result.valid ? "The document is valid."
                               : std::to_string(result.errorCount) +
                                     " error(s). Click an error to see its line.");
        validationShown_ = !result.valid;
    } catch (const std::exception& e) {
        log_->add(std::string("Cannot validate: ") + e.what());
        validationShown_ = false;
    }
    showTab(ProcessingTab);
}

void TMainForm::validationLineClicked() {
    if (!validationShown_ || currentTab() != ProcessingTab) {
        return;
    }
    static const QRegularExpression errorLine("^Line (\\d+)");
    const QRegularExpressionMatch match = errorLine.match(LogView_->textCursor().block().text());
    if (!match.hasMatch()) {
        return;
    }
    const int line = match.captured(1).toInt();
    showTab(SourceTab);
    if (currentTab() != SourceTab) {
        return;
    }
    QTextCursor at(EditView_->document()->findBlockByNumber(std::max(0, line - 1)));
    EditView_->setTextCursor(at);
    EditView_->centerCursor();
}

void TMainForm::Preferences1Click() {
    SaveSettings();
    TPrefsForm prefs(this, store_, programFolder_, *messages_);
    if (prefs.exec() == QDialog::Accepted) {
        LoadSettings();
        metadata_->applySettings();
    }
}

void TMainForm::Exit1Click() {
    close();
}

// --- clipboard ------------------------------------------------------------------------------

QPlainTextEdit* TMainForm::textViewOfTab() const {
    switch (PageControl_->currentIndex()) {
        case SourceTab:
            return EditView_;
        case DtdTab:
            return DtdView_;
        case ProcessingTab:
            return LogView_;
        default:
            return nullptr;
    }
}

QWidget* TMainForm::normalTabControl() const {
    // The control of the Normal tab the user last worked in; the menu and the toolbar take no
    // focus of their own, but a menu that is open does, so the last one is remembered.
    if (currentTab() != NormalTab || !normalFocus_) {
        return nullptr;
    }
    return normalFocus_->isVisible() ? normalFocus_.data() : nullptr;
}

bool TMainForm::filesListFocused() const {
    return normalTabControl() == FilesListView_ && filesPaneOpen_;
}

QTableWidgetItem* TMainForm::focusedGridCell() const {
    QWidget* control = normalTabControl();
    GridWidget* grid = metadata_->grid();
    if (!control || (control != grid && !grid->isAncestorOf(control))) {
        return nullptr;
    }
    return grid->currentItem();
}

bool TMainForm::gridCellEditable(const QTableWidgetItem* cell) const {
    return !session_->readOnly && metadata_->grid()->canEditCell(cell->row(), cell->column());
}

QLineEdit* TMainForm::focusedLineEdit() const {
    // The subject box, the schema box's text, or a grid cell's editor.
    QWidget* control = normalTabControl();
    if (auto* box = qobject_cast<QComboBox*>(control); box && box->isEditable()) {
        return box->lineEdit();
    }
    return qobject_cast<QLineEdit*>(control);
}

void TMainForm::Copy1Click() {
    if (QPlainTextEdit* view = textViewOfTab()) {
        view->copy();
    } else if (currentTab() == StructureTab) {
        QGuiApplication::clipboard()->setText(toQString(editor_->copyText(selectedNode(), true)));
    } else if (QLineEdit* line = focusedLineEdit()) {
        line->copy();
    } else if (QTableWidgetItem* cell = focusedGridCell()) {
        QGuiApplication::clipboard()->setText(cell->text());
    } else if (QTreeWidgetItem* row = FilesListView_->currentItem(); row && filesListFocused()) {
        QGuiApplication::clipboard()->setText(row->text(0));
    }
}

void TMainForm::CopyWithoutChildren1Click() {
    if (currentTab() == StructureTab && selectedNode()) {
        QGuiApplication::clipboard()->setText(toQString(editor_->copyText(selectedNode(), false)));
    }
}

void TMainForm::Cut1Click() {
    if (QPlainTextEdit* view = textViewOfTab()) {
        view->copy();  // the views are read-only
    } else if (currentTab() == StructureTab) {
        if (!selectedNode()) {
            return;
        }
        Copy1Click();
        DeleteNode1Click();
    } else if (QLineEdit* line = focusedLineEdit()) {
        line->cut();
    } else if (QTableWidgetItem* cell = focusedGridCell()) {
        QGuiApplication::clipboard()->setText(cell->text());
        if (gridCellEditable(cell)) {
            cell->setText({});
        }
    } else if (filesListFocused()) {
        info("Cannot Cut Filenames.");
    }
}

void TMainForm::Paste1Click() {
    if (QLineEdit* line = focusedLineEdit()) {
        line->paste();
    } else if (QTableWidgetItem* cell = focusedGridCell()) {
        if (gridCellEditable(cell)) {
            cell->setText(QGuiApplication::clipboard()->text());
        }
    } else if (filesListFocused()) {
        info("Cannot Paste Filenames.");
    }
}

void TMainForm::SelectAll1Click() {
    if (QPlainTextEdit* view = textViewOfTab()) {
        view->selectAll();
    }
}

// --- tabs and the View menu -----------------------------------------------------------------

TMainForm::Tab TMainForm::currentTab() const {
    return static_cast<Tab>(PageControl_->currentIndex());
}

bool TMainForm::leaveTab(Tab from) {
    if (from == NormalTab && !session_->model.empty() && !session_->readOnly &&
        session_->metadataChanged) {
        const auto answer = messages_->show(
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
        session_->metadataChanged = false;
    }
    if (from == ProcessingTab) {
        skipNormalRefill_ = true;
    }
    return true;
}

void TMainForm::enterTab(Tab tab) {
    switch (tab) {
        case SourceTab: {
            treeUpdating_ = true;
            EditView_->clear();
            sourceStatus_->setVisible(false);
            if (v2_) {
                // The file as it stands, so that the lines are those validation names.
                QApplication::setOverrideCursor(Qt::WaitCursor);
                try {
                    EditView_->setPlainText(toQString(engine::readWholeFile(session_->fileName)));
                } catch (const std::exception& e) {
                    EditView_->setPlainText(toQString(e.what()));
                }
                QApplication::restoreOverrideCursor();
            } else if (!session_->model.empty()) {
                QApplication::setOverrideCursor(Qt::WaitCursor);
                EditView_->setPlainText(toQString(session_->model.serialize()));
                QApplication::restoreOverrideCursor();
            }
            EditView_->document()->setModified(false);
            EditView_->setFocus();
            treeUpdating_ = false;
            break;
        }
        case NormalTab:
            // The metadata grid is refilled here, unless coming straight from Processing.
            if (!skipNormalRefill_ && !session_->readOnly) {
                LoadPackageMetadata();
            }
            skipNormalRefill_ = false;
            RebuildFilesList();
            session_->metadataChanged = false;
            break;
        default:
            break;
    }
    updateActions();
}

void TMainForm::tabChanged(int index) {
    const Tab to = static_cast<Tab>(index);
    if (to == shownTab_) {
        return;
    }
    if (!leaveTab(shownTab_)) {
        PageControl_->blockSignals(true);
        PageControl_->setCurrentIndex(shownTab_);
        PageControl_->blockSignals(false);
        return;
    }
    shownTab_ = to;
    enterTab(to);
}

void TMainForm::showTab(Tab tab) {
    PageControl_->setCurrentIndex(tab);
}

void TMainForm::Normal1Click() {
    if (session_->vers && !v2_) {
        return;
    }
    setNormalTabVisible(true);
    PageControl_->blockSignals(true);
    PageControl_->setCurrentIndex(NormalTab);
    PageControl_->blockSignals(false);
    shownTab_ = NormalTab;
    enterTab(NormalTab);
}

void TMainForm::Structure1Click() {
    showTab(StructureTab);
}

void TMainForm::Source1Click() {
    showTab(SourceTab);
}

void TMainForm::DTD1Click() {
    showTab(DtdTab);
}

void TMainForm::IncludedFiles1Click() {
    if (currentTab() == NormalTab) {
        setFilesPane(!filesPaneOpen_);
    }
    updateActions();
}

void TMainForm::Attributes1Click() {
    if (currentTab() == StructureTab) {
        setAttributePane(!attributePaneOpen_);
    }
    updateActions();
}

// --- find -----------------------------------------------------------------------------------

void TMainForm::placeFindDialog() {
    const QRect frame = frameGeometry();
    int left = frame.left();
    if (currentTab() == StructureTab) {
        left += TreeView_->width() + 4;
    } else if (QPlainTextEdit* view = textViewOfTab()) {
        left += view->width() - 354;
    }
    FindDialog1_->move(left, frame.top() + 100);
}

void TMainForm::BtnSearchClick() {
    switch (currentTab()) {
        case StructureTab:
            if (!selectedNode()) {
                info(treeModel_->rowCount() > 0
                         ? "You must select an element in order to use this feature."
                         : "No document loaded.");
                return;
            }
            break;
        case NormalTab:
            info("Search not available on this tab.");
            return;
        default:
            break;
    }
    placeFindDialog();
    FindDialog1_->show();
    FindDialog1_->raise();
    findText_->setFocus();
}

void TMainForm::FindDialog1Find() {
    const QString wanted = findText_->text().trimmed();
    if (wanted.isEmpty()) {
        return;
    }
    const std::string notFound = toStdString(findText_->text()) + " not found.";
    switch (currentTab()) {
        case StructureTab: {
            const pugi::xml_node start = selectedNode();
            if (!start) {
                FindDialog1_->close();
                info("You must select an element in order to use this feature.");
                return;
            }
            const pugi::xml_node found =
                editor::findNode(start, findContinue_, toStdString(wanted),
                                 {matchCase_->isChecked(), wholeWord_->isChecked()});
            if (!found) {
                FindDialog1_->close();
                info(notFound);
                return;
            }
            selectNode(found);
            TreeView_->setFocus();
            findContinue_ = true;
            return;
        }
        case NormalTab:
            info("Search not available on this tab.");
            return;
        default:
            break;
    }
    QPlainTextEdit* view = textViewOfTab();
    QTextCursor from = view->textCursor();
    if (currentTab() != SourceTab && !from.hasSelection()) {
        from.setPosition(0);  // the DTD and the log are searched from the top
    } else {
        from.setPosition(from.selectionEnd());
    }
    QTextDocument::FindFlags flags;
    if (matchCase_->isChecked()) {
        flags |= QTextDocument::FindCaseSensitively;
    }
    if (wholeWord_->isChecked()) {
        flags |= QTextDocument::FindWholeWords;
    }
    const QTextCursor found = view->document()->find(wanted, from, flags);
    if (found.isNull()) {
        FindDialog1_->close();
        info(notFound);
        view->setFocus();
        return;
    }
    view->setTextCursor(found);
    view->ensureCursorVisible();
}

void TMainForm::FindDialog1Close() {
    findContinue_ = false;
}

// --- help -----------------------------------------------------------------------------------

void TMainForm::showHelp(int context) {
    showHelpTopic(this, programFolder_ / "velmora.hlp", context);
}

void TMainForm::Contents1Click() {
    showHelp(7000);
}

void TMainForm::About1Click() {
    QMessageBox::about(
        this, "About Velmora",
        QString("<b>Velmora(tm)</b> package definition editor<br>Version %1").arg(kVersion));
}

// --- messages -------------------------------------------------------------------------------

bool TMainForm::guarded(const std::function<void()>& command) {
    const bool done = runGuarded(*messages_, command);
    if (!done) {
        // A command stopped half-way may have left the cursor busy and the enable rules stale.
        while (QApplication::overrideCursor()) {
            QApplication::restoreOverrideCursor();
        }
        updateActions();
    }
    return done;
}

void TMainForm::info(const std::string& text) {
    messages_->show(MessageKind::Information, text, MessageButtons::Ok);
}

void TMainForm::error(const std::string& text) {
    messages_->show(MessageKind::Error, text, MessageButtons::Ok);
}

QString TMainForm::statusText() const {
    return statusBar()->currentMessage();
}

// --- the update handler ---------------------------------------------------------------------

void TMainForm::updateActions() {
    const Tab tab = currentTab();
    const bool structure = tab == StructureTab;
    const pugi::xml_node node = selectedNode();
    const bool loaded = !session_->model.empty();
    const auto enable = [&](const char* name, bool on) { actions_[name]->setEnabled(on); };

    enable("FileSave1", session_->canSave());
    enable("FileSaveAs1", session_->canSaveAs() && (tab == NormalTab || structure));
    actions_["FileSaveAs1"]->setText(toQString(session_->saveAsCaption()));
    enable("RemoveFile2", !session_->included.empty());
    enable("EditDocumentMetadata1", FilesListView_->currentItem() != nullptr);
    enable("CustomFieldEditor1", true);
    enable("SelectFiles1", loaded);
    enable("BuildPackage1", loaded);
    enable("ExtractFiles1", !session_->included.empty() || (v2_ && !v2_->documents.empty()));
    enable("NewXmlPackage", true);
    enable("NewVeo", true);
    enable("BatchPackageBuild1", session_->model.empty() || !session_->vers);
    enable("Cut1", loaded && (static_cast<bool>(node) || tab == SourceTab || tab == NormalTab));
    enable("Copy1", loaded);
    enable("Paste1", tab == NormalTab && QGuiApplication::clipboard()->mimeData() &&
                         QGuiApplication::clipboard()->mimeData()->hasText());
    enable("CopyWithoutChildren1", structure && node);
    enable("SelectAll1", textViewOfTab() != nullptr);

    enable("InsertElement1", structure);
    enable("AddElementasChild1", structure && editor_->canAddChild(node));
    enable("InsertText1", structure && editor_->canInsertText(node));
    enable("AddTextasChild1", structure && editor_->canAddChild(node));
    enable("InsertComment1", structure && node);
    enable("InsertProcessingInstruction1", structure && node);
    enable("InsertCDATASection1", structure && editor_->canInsertText(node));
    enable("AddCDATAasChild1", structure && editor_->canAddChild(node));
    enable("Duplicate1", structure && node);
    enable("Promote1", structure && editor_->canPromote(node));
    enable("Demote1", structure && editor_->canDemote(node));
    enable("MoveUp1", structure && editor_->canMoveUp(node));
    enable("MoveDown1", structure && editor_->canMoveDown(node));
    enable("Collapse1", structure);
    enable("Expand1", structure);
    enable("Normalize1", structure && editor_->canAddChild(node));
    enable("DeleteNode1", structure);
    const bool attributeRow = attributeElement_ && AttrProperties_->currentRow() >= 0;
    enable("AddAttribute1", structure && editor_->canAddChild(node));
    enable("RemoveAttribute1", structure && attributeRow);
    enable("EditFullAttribute1", structure && attributeRow);
    enable("AddGUID1", structure && editor_->canAddChild(node));
    enable("RemoveFile1", FilesListView_->currentItem() != nullptr);

    enable("Normal1", !session_->vers);
    enable("Attributes1", structure);
    actions_["Attributes1"]->setChecked(structure && attributePaneOpen_);
    enable("IncludedFiles1", tab == NormalTab);
    actions_["IncludedFiles1"]->setChecked(tab == NormalTab && filesPaneOpen_);
    enable("Validate1", !session_->fileName.empty());
    if (auto* insert = findChild<QToolButton*>("InsertButton")) {
        insert->setEnabled(structure && !v2_);
    }
    if (session_->readOnly) {
        // Read-only: nothing may change the object; Save As warns and drops the signatures.
        for (const char* name : {"FileSave1",
                                 "BuildPackage1",
                                 "SelectFiles1",
                                 "RemoveFile1",
                                 "RemoveFile2",
                                 "Cut1",
                                 "Paste1",
                                 "InsertElement1",
                                 "AddElementasChild1",
                                 "InsertText1",
                                 "AddTextasChild1",
                                 "InsertComment1",
                                 "InsertProcessingInstruction1",
                                 "InsertCDATASection1",
                                 "AddCDATAasChild1",
                                 "Duplicate1",
                                 "Promote1",
                                 "Demote1",
                                 "MoveUp1",
                                 "MoveDown1",
                                 "Normalize1",
                                 "DeleteNode1",
                                 "AddAttribute1",
                                 "RemoveAttribute1",
                                 "EditFullAttribute1",
                                 "AddGUID1",
                                 "EditDocumentMetadata1"}) {
            enable(name, false);
        }
        enable("Normal1", true);
        enable("FileSaveAs1", true);
    }
    if (QAction* addFiles = filesMenu_->findChild<QAction*>("AddFiles2")) {
        addFiles->setEnabled(actions_["SelectFiles1"]->isEnabled());
    }
}

}  // namespace vel::app

namespace vel::app {

// --- package and document metadata ----------------------------------------------------------

void TMainForm::LoadPackageMetadata() {
    session_->metadataChanged = false;
    const pugi::xml_node root = session_->model.documentElement();
    if (!root) {
        return;
    }
    metadata_->loadValues(metadata::firstDescendant(root, "PackageMetadata"));
    session_->metadataChanged = false;
}

void TMainForm::ApplyPackageMetadata(bool silent) {
    if (session_->readOnly) {
        if (!silent) {
            session_->refuseReadOnly();
        }
        return;
    }
    const pugi::xml_node root = session_->model.documentElement();
    if (!root) {
        if (!silent) {
            info(std::string(metadata::kNoDocumentLoaded));
        }
        return;
    }
    metadata_->closeEditor();
    const metadata::GridTable grid = metadata_->table();
    const std::string subject = metadata_->subject();
    usedValues_.remember(grid);
    runEdit("Apply Package Metadata", {{root, true}}, [&] {
        session_->modified = true;
        metadata::applyPackageMetadata(root, grid, subject, settings_.subjectMetaName, map_);
        session_->applyEndTagMarks(metadata::firstDescendant(root, "PackageMetadata"));
        return true;
    });
    session_->metadataChanged = false;
    updateActions();
    if (!silent) {
        info(std::string(metadata::kChangesApplied));
    }
}

void TMainForm::CustomFieldEditor1Click() {
    customFields_->exec();
    metadata_->reloadFieldKinds();
}

void TMainForm::SaveSchemaClick() {
    metadata_->closeEditor();
    metadata::GridTable grid = metadata_->table();
    metadata::SchemaFolder schemas(programFolder_, *messages_);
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

void TMainForm::DeleteSchemaClick() {
    metadata::SchemaFolder schemas(programFolder_, *messages_);
    if (schemas.remove(metadata_->schemaName())) {
        metadata_->setSchemaName({});
        metadata_->fillSchemaList(false);
        metadata_->setSchemaName({});
    }
}

void TMainForm::FilesListViewDblClick() {
    const QTreeWidgetItem* row = FilesListView_->currentItem();
    if (row == nullptr) {
        return;
    }
    const std::size_t index = row->data(0, Qt::UserRole).toULongLong();
    const pugi::xml_node entry =
        index < session_->included.size() ? session_->included.at(index).entry : pugi::xml_node();
    if (!entry) {
        error("File reference node is not valid.");
        return;
    }
    // The DocumentMetadata element is made before the dialog opens and stays when it is
    // cancelled; it becomes part of the step the dialog's OK records.
    if (!metadata::firstDescendant(entry, "DocumentMetadata")) {
        runEdit("Add Document Metadata", {{entry, true}}, [&] {
            session_->modified = true;
            session_->applyEndTagMarks(metadata::ensureDocumentMetadata(entry));
            return true;
        });
    }
    TEditDocMeta dialog(this, programFolder_, *messages_, *files_, settings_, usedValues_,
                        metadata_->schemaName());
    dialog.setWindowTitle("Document Metadata for " + row->text(0));
    {
        pugi::xml_document copy;
        copy.append_copy(entry);
        dialog.LoadDocumentMetadata(copy.first_child());
    }
    connect(&dialog, &TEditDocMeta::protectionChanged, metadata_,
            &MetadataPanel::refreshProtection);
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    runEdit("Edit Document Metadata", {{entry, true}}, [&] {
        session_->modified = true;
        dialog.SaveDocumentMetadata(entry, map_);
        session_->applyEndTagMarks(metadata::firstDescendant(entry, "DocumentMetadata"));
        return true;
    });
    RebuildFilesList();
}

}  // namespace vel::app
