/*
 * Builds and runs the package editor's main window: five tab pages over one WindowSession, plus a
 * table of named actions that menus and toolbar pick up. Opening and saving run in the session and
 * its command objects; the window follows their signals through afterOpen and afterSave, choosing
 * which tabs show. Tab switches pass through tabChanged, where the page being left may veto the
 * move. State changes end in updateActions, which asks each part to enable its own actions for the
 * current tab.
 */
#include "app/velpack/main_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QDialog>
#include <QFontDatabase>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QUndoStack>
#include <QVBoxLayout>

#include "app/common/help_topics.h"
#include "app/common/qt_dialogs.h"
#include "app/common/qt_text.h"
#include "app/velpack/clipboard_commands.h"
#include "app/velpack/editor_dialogs.h"
#include "app/velpack/find_dialog.h"
#include "app/velpack/icons.h"
#include "app/velpack/metadata_panel.h"
#include "app/velpack/node_tree_model.h"
#include "app/velpack/preferences_dialog.h"
#include "velmora_version.h"

namespace fs = std::filesystem;

namespace vel::app {

namespace {

// Whether the Processing tab wraps long lines.
constexpr std::string_view kWrapSetting = "ProcessingWrap";

}  // namespace

// Seams the caller leaves empty are filled with Qt implementations owned by the window. Build
// order matters: the undo stack exists before the session and pages that take it. Pages and
// commands fill actions_ before buildMenus and buildToolbar look names up, and settings load
// before the wrap action reads its stored state.
TMainForm::TMainForm(fs::path programFolder, platform::SettingsStore& settings, Seams seams,
                     fs::path commandLineFile)
    : commandLineFile_(std::move(commandLineFile)) {
    setObjectName("TMainForm");
    setWindowIcon(applicationIcon("velpack"));
    if (!seams.messages) {
        ownMessages_ = std::make_unique<QtMessages>(this);
        seams.messages = ownMessages_.get();
    }
    if (!seams.files) {
        ownFiles_ = std::make_unique<QtFileChooser>(this);
        seams.files = ownFiles_.get();
    }
    if (!seams.dialogs) {
        ownDialogs_ = std::make_unique<QtEditorDialogs>(this, settings);
        seams.dialogs = ownDialogs_.get();
    }
    undo_ = new QUndoStack(this);
    session_ = std::make_unique<WindowSession>(std::move(programFolder), settings, *seams.messages,
                                               *seams.files, *seams.dialogs, *this, nullptr);
    buildPages(seams);
    buildActions();
    buildMenus();
    buildToolbar();
    listenToNotices();

    std::error_code ec;
    fs::create_directories(session_->programFolder / "templates", ec);  // a failure is ignored
    showCaption();
    setMinimumSize(580, 280);
    resize(1000, 680);
    statusBar()->setObjectName("StatusBar");
    LoadSettings();
    // toggled fires only when the state changes. With the setting at 0, the Processing view keeps
    // its own wrap mode and nothing is written.
    actions_["WrapProcessing1"]->setChecked(session_->store.readInt(kWrapSetting).value_or(0) == 1);
    normal_->loadSchemas();
    PageControl_->setCurrentIndex(NormalTab);
    shownTab_ = NormalTab;
    // Reaching or leaving the saved undo position is reported to the session only while a document
    // is loaded.
    connect(undo_, &QUndoStack::cleanChanged, this, [this](bool clean) {
        if (!session().model.empty()) {
            session().noteUndoPosition(clean);
        }
        updateActions();
    });
    updateActions();
}

// Empties the tree model, then the undo stack, before the base destructor deletes the QObject
// children.
TMainForm::~TMainForm() {
    structure_->treeModel()->clear();
    undo_->clear();
}

// --- building the window --------------------------------------------------------------------

void TMainForm::buildPages(const Seams& seams) {
    // Tabs are added in Tab order: page() and currentTab() cast indices straight to pages and Tab
    // values, so reordering these calls would misroute every tab operation.
    PageControl_ = new QTabWidget(this);
    PageControl_->setObjectName("PageControl");
    PageControl_->setTabPosition(QTabWidget::South);
    setCentralWidget(PageControl_);
    WindowSession& s = *session_;
    clipboard_ = new ClipboardCommands(
        s, [this] { return currentPage(); }, actions_, this);
    normal_ = new NormalPage(s, actions_);
    structure_ = new StructurePage(s, *undo_, actions_);
    source_ = new TextPage(s, TextPage::Kind::Source, clipboard_->textMenu());
    dtd_ = new TextPage(s, TextPage::Kind::Dtd, clipboard_->textMenu());
    processing_ = new TextPage(s, TextPage::Kind::Processing, clipboard_->textMenu());
    PageControl_->addTab(normal_, "Normal");
    PageControl_->addTab(structure_, "Structure");
    PageControl_->addTab(source_, "Source");
    PageControl_->addTab(dtd_, "DTD");
    PageControl_->addTab(processing_, "Processing");
    connect(PageControl_, &QTabWidget::currentChanged, this,
            [this](int index) { session_->guarded([&] { tabChanged(index); }); });
    find_ = new FindDialog(
        s, [this] { return currentPage(); }, actions_, this);
    // The commands receive the Processing page's progress widget and cancel button, so that page
    // must be created first.
    commands_ = std::make_unique<PackageCommands>(
        s, *undo_, seams, actions_, this, processing_->progress(), processing_->cancelButton());
    commands_->batchMetadataLines = [this] { return normal_->batchMetadataLines(); };
    commands_->buildCommand().applyPackageMetadata = [this] { applyPackageMetadataForBuild(); };
}

void TMainForm::buildActions() {
    const CommandMaker command(actions_, this, *session_, this);
    command("Preferences1", "&Preferences...", "Preferences", "configure",
            &TMainForm::Preferences1Click);
    command("Exit1", "E&xit", "Exit", "application-exit", &TMainForm::Exit1Click);
    // The undo stack keeps these actions' enabled state and text. This only names, decorates and
    // registers them.
    const auto history = [&](QAction* action, const char* name, const char* keys, const char* icon,
                             const char* hint) {
        action->setObjectName(name);
        action->setShortcut(QKeySequence(keys));
        action->setIcon(themedIcon(icon));
        action->setStatusTip(hint);
        actions_[name] = action;
    };
    history(undo_->createUndoAction(this, "&Undo"), "Undo1", "Ctrl+Z", "edit-undo",
            "Undo the last edit");
    history(undo_->createRedoAction(this, "&Redo"), "Redo1", "Ctrl+Shift+Z", "edit-redo",
            "Redo the edit undone last");
    command("Normal1", "&Normal", "Show the Normal tab", {}, &TMainForm::Normal1Click);
    command("Structure1", "&Structure", "Show the Structure tab", {}, &TMainForm::Structure1Click);
    command("Source1", "S&ource", "Show the Source tab", {}, &TMainForm::Source1Click);
    command("DTD1", "&DTD", "Show the DTD tab", {}, &TMainForm::DTD1Click);
    // Long log lines (paths, validation messages) wrap on request; the choice is remembered.
    auto* wrap = new QAction("&Wrap Processing Lines", this);
    wrap->setObjectName("WrapProcessing1");
    wrap->setCheckable(true);
    wrap->setStatusTip("Wrap long lines on the Processing tab");
    wrap->setIcon(themedIcon("text-wrap"));
    actions_["WrapProcessing1"] = wrap;
    connect(wrap, &QAction::toggled, this, [this](bool on) {
        processing_->view()->setLineWrapMode(on ? QPlainTextEdit::WidgetWidth
                                                : QPlainTextEdit::NoWrap);
        session_->store.writeInt(kWrapSetting, on ? 1 : 0);
    });
    command("Contents1", "Contents", "Help contents", "help-contents", &TMainForm::Contents1Click,
            QKeySequence::HelpContents);
    command("About1", "&About...", "About Velmora", "help-about", &TMainForm::About1Click);
}

void TMainForm::buildMenus() {
    // Adds the named actions in order; an empty name stands for a separator.
    const auto menu = [&](QMenu* into, std::initializer_list<const char*> names) {
        for (const char* name : names) {
            if (*name) {
                into->addAction(actions_[name]);
            } else {
                into->addSeparator();
            }
        }
        return into;
    };
    QMenu* file = menuBar()->addMenu("&File");
    menu(file->addMenu("&New"), {"NewXmlPackage", "NewVeo"});
    menu(file, {"FileOpen1", "BuildPackage1", "ExtractFiles1"});
    menu(file->addMenu("E&xport"), {"ExportVeo3"});
    menu(file,
         {"FileSave1", "FileSaveAs1", "", "SelectFiles1", "RemoveFile2", "", "Preferences1", ""});
    // One action per recent-file slot, named File1 upward; UpdateRecentFiles sets their captions
    // and visibility.
    for (int i = 0; i < platform::kRecentFiles; ++i) {
        auto* item = file->addAction(QString());
        item->setObjectName(QString("File%1").arg(i + 1));
        connect(item, &QAction::triggered, this, [this, item] {
            // The path is the caption from its fifth character, at most 255 characters.
            session_->guarded([this, item] { openDocument(toPath(item->text().mid(4, 255))); });
        });
        recentItems_ << item;
    }
    recentSeparator_ = file->addSeparator();
    file->addAction(actions_["Exit1"]);
    QMenu* edit = menu(
        menuBar()->addMenu("&Edit"),
        {"Undo1", "Redo1", "", "Cut1", "Copy1", "CopyWithoutChildren1", "Paste1", "", "Search1"});
    QMenu* view =
        menu(menuBar()->addMenu("&View"), {"Normal1", "Structure1", "Source1", "DTD1",
                                           "IncludedFiles1", "Attributes1", "", "WrapProcessing1"});
    QMenu* tools = menu(menuBar()->addMenu("&Tools"), {"Validate1"});
    // These four menus refresh enabled states just before opening; Special and Help do not.
    for (QMenu* refreshed : {file, edit, view, tools}) {
        connect(refreshed, &QMenu::aboutToShow, this, &TMainForm::updateActions);
    }
    menu(menuBar()->addMenu("Special"), {"CustomFieldEditor1", "BatchPackageBuild1"});
    menu(menuBar()->addMenu("&Help"), {"Contents1", "About1"});
}

void TMainForm::buildToolbar() {
    QToolBar* bar = addToolBar("Tools");
    bar->setObjectName("toolbar");
    bar->setMovable(false);
    bar->setIconSize(QSize(22, 22));
    // Each call adds one group of actions followed by a separator.
    const auto add = [&](std::initializer_list<const char*> names) {
        for (const char* name : names) {
            bar->addAction(actions_[name]);
        }
        bar->addSeparator();
    };
    add({"NewXmlPackage", "FileOpen1", "FileSave1"});
    add({"BuildPackage1", "ExtractFiles1"});
    add({"Cut1", "Copy1", "Paste1", "Search1"});
    add({"Undo1", "Redo1"});
    // updateActions finds this button by its object name and enables it only on the Structure tab.
    auto* insert = new QToolButton(bar);
    insert->setObjectName("InsertButton");
    insert->setMenu(structure_->insertMenu());
    insert->setPopupMode(QToolButton::InstantPopup);
    insert->setIcon(themedIcon("list-add"));
    insert->setToolTip("Insert");
    insert->setStatusTip("Insert a node");
    bar->addWidget(insert);
    add({"AddElementasChild1", "AddTextasChild1", "Duplicate1"});
    add({"Promote1", "Demote1", "MoveUp1", "MoveDown1", "Collapse1", "Expand1"});
    bar->addAction(actions_["Exit1"]);
}

void TMainForm::listenToNotices() {
    WindowSession* s = session_.get();
    connect(s, &WindowSession::documentReplaced, this, &TMainForm::showCaption);
    connect(s, &WindowSession::titleChanged, this, &TMainForm::showCaption);
    connect(s, &WindowSession::opened, this, &TMainForm::afterOpen);
    connect(s, &WindowSession::saved, this, &TMainForm::afterSave);
    connect(s, &WindowSession::tabWanted, this, &TMainForm::wantTab);
    connect(s, &WindowSession::normalTabVisible, this, &TMainForm::setNormalTabVisible);
    connect(s, &WindowSession::statusMessage, this,
            [this](const QString& text) { statusBar()->showMessage(text); });
    connect(s, &WindowSession::saveSettingsWanted, this, &TMainForm::SaveSettings);
    connect(s, &WindowSession::actionsStale, this, &TMainForm::updateActions);
}

// --- settings -------------------------------------------------------------------------------

void TMainForm::LoadSettings() {
    WindowSession& s = *session_;
    // Appending an empty path gives the program folder a trailing separator. A DTD that fails to
    // load is reported, and dtdChanged is still sent.
    s.settings = platform::loadVelpackSettings(s.store, s.programFolder / "");
    try {
        session().dtd.load(session().vers(), session().localDtd());
    } catch (const engine::VelError& e) {
        s.error(e.what());
    }
    emit s.dtdChanged();
}

void TMainForm::SaveSettings() {
    WindowSession& s = *session_;
    // The Normal page writes its values into the session settings first, so the saved set includes
    // them.
    normal_->saveSettings(s.settings);
    platform::saveVelpackSettings(s.store, s.settings, s.programFolder / "");
}

// Refreshes every slot from the store, adding path first when add is set. A caption of four
// characters or fewer carries no path and hides its slot. The separator shows only when the first
// slot does.
void TMainForm::UpdateRecentFiles(bool add, const std::string& path) {
    if (add) {
        platform::addRecentFile(session_->store, path);
    }
    const std::vector<std::string> files = platform::recentFiles(session_->store);
    for (int i = 0; i < platform::kRecentFiles; ++i) {
        const QString caption = toQString(platform::recentFileCaption(i, files[i]));
        recentItems_[i]->setText(caption);
        recentItems_[i]->setVisible(caption.size() > 4);
    }
    recentSeparator_->setVisible(recentItems_[0]->isVisible());
}

void TMainForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Runs once, on the first show.
    if (activated_) {
        return;
    }
    activated_ = true;
    const platform::SettingsStore& store = session_->store;
    if (store.readInt("SaveAppWinPos").value_or(0) == 1) {
        // Saved sizes below 200 pixels are raised to 200.
        setGeometry(store.readInt("AppWinPosX").value_or(0),
                    store.readInt("AppWinPosY").value_or(0),
                    std::max(200, store.readInt("AppWinPosWidth").value_or(0)),
                    std::max(200, store.readInt("AppWinPosHeight").value_or(0)));
    }
    UpdateRecentFiles(false);
    if (!commandLineFile_.empty()) {
        // Opened once the window is up, so that its questions have a window to stand on.
        QTimer::singleShot(0, this, [this] {
            session_->guarded([this] {
                std::error_code ec;
                // A command-line path that is not a regular file is skipped without a message.
                if (fs::is_regular_file(commandLineFile_, ec)) {
                    openDocument(commandLineFile_);
                }
            });
        });
    }
}

void TMainForm::closeEvent(QCloseEvent* event) {
    // If the session refuses the close, the window stays open and nothing is saved.
    bool mayClose = false;
    session_->guarded([&] { mayClose = session().closeQuery(); });
    if (!mayClose) {
        event->ignore();
        return;
    }
    // Settings that cannot be written are reported, and the window closes all the same.
    session_->guarded([&] {
        const QRect g = geometry();
        session_->store.writeInt("AppWinPosX", g.x());
        session_->store.writeInt("AppWinPosY", g.y());
        session_->store.writeInt("AppWinPosWidth", g.width());
        session_->store.writeInt("AppWinPosHeight", g.height());
        SaveSettings();
    });
    // The Find window closes and temporary files from embedded content are deleted. The build
    // command's password is cleared before the close is accepted.
    find_->close();
    session_->guarded([&] {
        engine::DeleteEmbeddedTempFiles(session().embedded);
        engine::DeleteSavedTempFiles(session().embedded);
    });
    commands_->buildCommand().clearPassword();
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
    // Every line also goes to the session log, which keeps it even when the window is not shown.
    for (const std::string& line : lines) {
        text->appendPlainText(toQString(line));
        session_->log().add(line);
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
    // Switched without signals, so no page's leave or enter runs. The flag tells afterOpen to keep
    // the Source tab showing.
    switchTabQuietly(SourceTab);
    source_->showParseError(error);
    parseErrorShown_ = true;
}

void TMainForm::documentOpened(const fs::path& path) {
    UpdateRecentFiles(true, path.string());
}

void TMainForm::showCaption() {
    setWindowTitle(toQString(session().caption()));
}

// A cancelled open leaves the tabs alone. A failed open hides Normal and shows Source after a
// parse error, otherwise Structure. On success a V2 or V3 object opens read-only on Normal, or on
// Processing when a V3 object cannot be read. Any other VERS document hides Normal and opens on
// Structure. A package or template opens on Normal, with the files pane shown only when it is not
// a template.
void TMainForm::afterOpen(editor::CommandResult result) {
    // Both object readers run before the result is checked, even for a cancelled open.
    session_->readV2Object();
    session_->readV3Object();
    showCaption();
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
    normal_->resetMetadata();
    normal_->setMetadataShown(!session().readOnly());
    if (session_->v2) {
        // Read-only: the Normal tab carries only the documents of the object.
        setWindowTitle(toQString(session().caption()) + " [Read-Only]");
        statusBar()->showMessage(
            "Read-only: a VERS V2 object made by another program. Build, Save and editing are "
            "off; Save As makes an unsigned copy.");
        setNormalTabVisible(true);
        PageControl_->setCurrentIndex(NormalTab);
        normal_->RebuildFilesList();
        normal_->setFilesPane(true);
    } else if (session_->v3) {
        // Read-only: the Normal tab carries the object's information objects, pieces and files.
        setWindowTitle(toQString(session().caption()) + " [Read-Only]");
        statusBar()->showMessage(
            session_->v3->readable
                ? "Read-only: a VERS V3 object. Extract Files writes its content files; "
                  "Tools > Validate checks it."
                : "Read-only: a VERS V3 object that cannot be read; the Processing tab says why.");
        setNormalTabVisible(true);
        PageControl_->setCurrentIndex(session_->v3->readable ? NormalTab : ProcessingTab);
        normal_->RebuildFilesList();
        normal_->setFilesPane(true);
    } else if (session().vers()) {
        setNormalTabVisible(false);
        PageControl_->setCurrentIndex(StructureTab);
    } else {
        setNormalTabVisible(true);
        // The document's values over the current schema's defaults.
        normal_->LoadPackageMetadata();
        PageControl_->setCurrentIndex(NormalTab);
        normal_->RebuildFilesList();
        normal_->setFilesPane(!session().templateFlag());
    }
    updateActions();
}

void TMainForm::afterSave() {
    // The file was read again: the tabs fit what it now is, and the user stays where he was.
    setNormalTabVisible(!session().vers());
    normal_->RebuildFilesList();
}

void TMainForm::setNormalTabVisible(bool visible) {
    PageControl_->setTabVisible(NormalTab, visible);
}

// --- tabs and the View menu -----------------------------------------------------------------

Page* TMainForm::page(int tab) const {
    return static_cast<Page*>(PageControl_->widget(tab));
}

TMainForm::Tab TMainForm::currentTab() const {
    return static_cast<Tab>(PageControl_->currentIndex());
}

QDialog* TMainForm::findDialog() const {
    return find_;
}

// Returns false when the page refuses to be left.
bool TMainForm::leaveTab(Tab from) {
    if (!page(from)->leave()) {
        return false;
    }
    if (from == ProcessingTab) {
        normal_->skipNextRefill();
    }
    return true;
}

void TMainForm::enterTab(Tab tab) {
    page(tab)->enter();
    updateActions();
}

// shownTab_ is the page whose enter last ran, and it can differ from the widget's current index
// mid-switch. A refused leave restores the old tab with signals blocked, so this handler does not
// run again for the reverting change.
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

// setCurrentIndex sends no currentChanged for the index already current, so that case calls
// tabChanged directly.
void TMainForm::wantTab(int tab) {
    if (PageControl_->currentIndex() == tab) {
        tabChanged(tab);
    } else {
        PageControl_->setCurrentIndex(tab);
    }
}

void TMainForm::switchTabQuietly(Tab tab) {
    PageControl_->blockSignals(true);
    PageControl_->setCurrentIndex(tab);
    PageControl_->blockSignals(false);
    shownTab_ = tab;
}

// Does nothing for VERS documents other than V2 objects. Otherwise Normal is shown and entered
// directly, without running leave on the tab being left.
void TMainForm::Normal1Click() {
    if (session().vers() && !session_->v2) {
        return;
    }
    setNormalTabVisible(true);
    switchTabQuietly(NormalTab);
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

void TMainForm::Preferences1Click() {
    // Saves first so the Preferences window reads current values. After Ok, settings and DTD are
    // reloaded and the metadata panel takes them up.
    SaveSettings();
    TPrefsForm prefs(this, session_->store, session_->programFolder, session_->messages);
    if (prefs.exec() == QDialog::Accepted) {
        LoadSettings();
        metadataPanel()->applySettings();
    }
}

void TMainForm::Exit1Click() {
    close();
}

// --- help -----------------------------------------------------------------------------------

void TMainForm::showHelp(int context) {
    showHelpTopic(this, session_->programFolder / help::kVelpackBook, context);
}

void TMainForm::Contents1Click() {
    showHelp(help::kContents);
}

void TMainForm::About1Click() {
    showAbout(this, applicationIcon("velpack"),
              QString("Velmora(tm) package definition editor\nVersion %1").arg(kVersion),
              [this] { showHelp(help::kContents); });
}

QString TMainForm::statusText() const {
    return statusBar()->currentMessage();
}

// --- the update handler ---------------------------------------------------------------------

void TMainForm::updateActions() {
    // Each part enables its own actions for the tab. The clipboard also needs to know whether a
    // tree node is selected.
    const Tab tab = currentTab();
    commands_->updateActions(tab);
    normal_->updateActions(tab);
    structure_->updateActions(tab);
    clipboard_->updateActions(tab, static_cast<bool>(structure_->selectedNode()));
    // Read-only: the Normal tab carries the object's documents.
    actions_["Normal1"]->setEnabled(!session().vers() || session().readOnly());
    if (auto* insert = findChild<QToolButton*>("InsertButton")) {
        insert->setEnabled(tab == StructureTab && !session_->v2);
    }
}

}  // namespace vel::app
