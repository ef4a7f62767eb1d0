/*
 * A main window that searches a folder tree for package files matching the criteria in an editable
 * profile grid, then lists the matches. Construction installs replaceable settings, messages,
 * folder-chooser, opener and help hooks, builds the widgets, and then loads the saved settings and
 * the starting profile. A search runs on a worker thread that reports each match and throttled
 * progress back through queued calls tagged with a search number; the window's handlers drop
 * reports of older searches, and a shared atomic flag asks the walk to stop. Closing cancels and
 * joins the worker, then saves the profile and the settings as the Settings menu's checks say.
 */
#include "app/velfind/find_window.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "app/common/guarded.h"
#include "app/common/help_topics.h"
#include "app/common/icons.h"
#include "app/common/qt_dialogs.h"
#include "app/common/qt_text.h"
#include "engine/file_io.h"
#include "engine/threads.h"
#include "finder/finder_settings.h"
#include "finder/search_profiles.h"
#include "finder/string_lib.h"
#include "metadata/grid_file.h"
#include "velmora_version.h"

namespace vel::app {

namespace {

using platform::MessageAnswer;
using platform::MessageButtons;
using platform::MessageKind;

constexpr const char* kProgramName = "VM Find Package";
constexpr int kWindowHelpTopic = help::kFinderWindow;
constexpr int kContentsHelpTopic = help::kFinderContents;
const char* const kFileTypeEntry = "XML Packages (*.xmlp)";
// Shown as a disabled, unselectable row when a search finds nothing.
const char* const kNoFilesFound = "No Files Found...";

// On this platform there is no "C:\": a search starts in the user's home folder.
QString defaultLocation() {
    return QDir::toNativeSeparators(QDir::homePath());
}

// "~" and "~/..." as a shell would read them: users of this platform type them.
QString expandHome(const QString& typed) {
    // Example: "~/maps" becomes the home path followed by "/maps"; "~user" and "a/~" are left as
    // typed.
    if (typed == "~" || typed.startsWith("~/")) {
        return QDir::homePath() + typed.mid(1);
    }
    return typed;
}

// A missing or unreadable tip file leaves its panel empty instead of stopping start-up.
QString readTip(const std::filesystem::path& file) {
    try {
        return toQString(engine::readWholeFile(file));
    } catch (const std::exception&) {
        return {};
    }
}

// Hands the search thread's reports to the window, whose thread runs them.
class WindowObserver : public finder::SearchObserver {
  public:
    // The cancel flag is shared, so the window can set it while the search thread polls it.
    WindowObserver(std::shared_ptr<std::atomic<bool>> cancel,
                   std::function<void(const QString&)> found,
                   std::function<void(const finder::SearchProgress&)> progress)
        : cancel_(std::move(cancel)), found_(std::move(found)), progress_(std::move(progress)) {
        shown_.start();
    }
    // These callbacks run on the search thread; the window's lambdas only queue work onto the
    // window's thread.
    void matched(const std::filesystem::path& path) override { found_(fromPath(path)); }
    // Every report is kept in `last`, but at most one is passed on per 100 ms, so the final counts
    // can be held back; the search thread sends them from `last` once the walk ends.
    void progress(const finder::SearchProgress& progress) override {
        last = progress;
        // A line the user can read, not an event per file.
        if (shown_.elapsed() >= 100) {
            shown_.restart();
            progress_(progress);
        }
    }
    // Polled by the search; it turns true once the window stores true in the shared flag.
    bool cancelled() override { return cancel_->load(); }

    // Read by the search thread after the walk ends, so the final counts reach the window even
    // when the throttle held them back.
    finder::SearchProgress last;

  private:
    std::shared_ptr<std::atomic<bool>> cancel_;
    std::function<void(const QString&)> found_;
    std::function<void(const finder::SearchProgress&)> progress_;
    QElapsedTimer shown_;
};

}  // namespace

TmetaSrchForm::TmetaSrchForm(std::filesystem::path programFolder, platform::SettingsStore* settings,
                             platform::UserMessages* messages)
    : programFolder_(std::move(programFolder)) {
    // A null store or message sink is replaced by one the window owns; it lives in ownSettings_ or
    // ownMessages_ for as long as the window does.
    if (settings == nullptr) {
        ownSettings_ = platform::openUserSettings(finder::kFinderSettingsGroup);
        settings = ownSettings_.get();
    }
    if (messages == nullptr) {
        ownMessages_ = std::make_unique<QtMessages>(this);
        messages = ownMessages_.get();
    }
    settings_ = settings;
    messages_ = messages;
    // Choosing a folder, opening a file and showing help go through these members, not direct
    // calls; an empty folder from the dialog means a cancel.
    chooseFolder_ = [this](const QString& start) -> std::optional<QString> {
        const QString folder = QFileDialog::getExistingDirectory(this, "Select a Folder", start);
        return folder.isEmpty() ? std::nullopt : std::optional(folder);
    };
    open_ = [this](const QString& path) { return openWithDesktop(path); };
    showHelp_ = [this](int context) {
        showHelpTopic(this, programFolder_ / help::kVelfindBook, context);
    };
    // formCreate reads and fills the widgets that buildWindow creates, so this order is required.
    buildWindow();
    formCreate();
}

// The worker's callbacks capture `this`, so the search is stopped and joined before the window
// goes away.
TmetaSrchForm::~TmetaSrchForm() {
    if (cancel_) {
        cancel_->store(true);
    }
    joinSearch();
}

void TmetaSrchForm::buildWindow() {
    setWindowTitle("Find Metadata Packages");
    setWindowIcon(applicationIcon("velfind"));
    auto* settingsMenu = menuBar()->addMenu("&Settings");
    SaveProfileOnClose_ = settingsMenu->addAction("Save Profile on close");
    SaveSettingsOnClose_ = settingsMenu->addAction("Save Settings on close");
    // Both checks start on; GetSettings may turn them off from saved values.
    for (QAction* action : {SaveProfileOnClose_, SaveSettingsOnClose_}) {
        action->setCheckable(true);
        action->setChecked(true);
    }
    auto* helpMenu = menuBar()->addMenu("&Help");
    connect(helpMenu->addAction("&Contents"), &QAction::triggered, this,
            guardedSlot(&TmetaSrchForm::HelpContentsClick));
    connect(helpMenu->addAction("About"), &QAction::triggered, this,
            guardedSlot(&TmetaSrchForm::AboutClick));
    // F1 opens the window's topic; the menu item and the Help button open the contents topic.
    auto* f1 = new QShortcut(QKeySequence::HelpContents, this);
    connect(f1, &QShortcut::activated, this,
            [this] { runGuarded(*messages_, [this] { showHelp_(kWindowHelpTopic); }); });

    auto* central = new QWidget(this);
    auto* outer = new QHBoxLayout(central);
    SearchPageControl_ = new QTabWidget(central);
    SearchPageControl_->setObjectName("SearchPageControl");
    outer->addWidget(SearchPageControl_, 1);

    // Search tab: the inputs and the profile grid, with the first tip beside them.
    SearchTab_ = new QWidget;
    auto* form = new QGridLayout(SearchTab_);
    FileTypeCombo_ = new QComboBox;
    FileTypeCombo_->setObjectName("FileTypeCombo");
    FileTypeCombo_->addItem(kFileTypeEntry);
    auto* typeLabel = new QLabel("File &Type(s):");
    typeLabel->setBuddy(FileTypeCombo_);
    LocationEdit_ = new QLineEdit;
    LocationEdit_->setObjectName("LocationEdit");
    auto* locationLabel = new QLabel("&Located In:");
    locationLabel->setBuddy(LocationEdit_);
    getdir_ = new QToolButton;
    getdir_->setObjectName("getdir");
    getdir_->setText("...");
    getdir_->setIcon(themedIcon("folder-open"));
    getdir_->setToolTip("Select Directory ...");
    getdir_->setAccessibleName("Select Directory");
    auto* locationRow = new QHBoxLayout;
    locationRow->addWidget(LocationEdit_, 1);
    locationRow->addWidget(getdir_);
    SubfoldersCheck_ = new QCheckBox("Include &subfolders");
    SubfoldersCheck_->setObjectName("SubfoldersCheck");
    SubfoldersCheck_->setChecked(true);
    ExactCheck_ = new QCheckBox("Exact matches only");
    ExactCheck_->setObjectName("ExactCheck");
    ProfilesComboBox_ = new QComboBox;
    ProfilesComboBox_->setObjectName("ProfilesComboBox");
    auto* profileLabel = new QLabel("Search &Profile:");
    profileLabel->setBuddy(ProfilesComboBox_);
    SrchProfGrid_ = new GridWidget;
    SrchProfGrid_->setObjectName("SrchProfGrid");
    SrchProfGrid_->horizontalHeader()->setStretchLastSection(true);
    TipPanel1_ = new QPlainTextEdit;
    TipPanel1_->setObjectName("TipPanel1");
    TipPanel1_->setReadOnly(true);
    form->addWidget(typeLabel, 0, 0);
    form->addWidget(FileTypeCombo_, 0, 1);
    form->addWidget(locationLabel, 1, 0);
    form->addLayout(locationRow, 1, 1);
    form->addWidget(SubfoldersCheck_, 2, 1);
    form->addWidget(ExactCheck_, 3, 1);
    form->addWidget(profileLabel, 4, 0);
    form->addWidget(ProfilesComboBox_, 4, 1);
    form->addWidget(SrchProfGrid_, 5, 0, 1, 2);
    // The tip spans all six rows, in a third column.
    form->addWidget(TipPanel1_, 0, 2, 6, 1);
    form->setColumnStretch(1, 2);
    form->setColumnStretch(2, 1);
    form->setRowStretch(5, 1);
    SearchPageControl_->addTab(SearchTab_, "Search");

    // Files Found tab: the matches, with the second tip beside them.
    FoundTab_ = new QWidget;
    auto* found = new QGridLayout(FoundTab_);
    ResultsView_ = new QTreeWidget;
    ResultsView_->setObjectName("ResultsView");
    ResultsView_->setHeaderLabels({"Packages that matched search criteria"});
    ResultsView_->setRootIsDecorated(false);
    ResultsView_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ResultsView_->setSortingEnabled(true);
    ResultsView_->sortByColumn(0, Qt::AscendingOrder);
    ResultsView_->setTextElideMode(Qt::ElideMiddle);
    ResultsView_->setAccessibleName("Packages that matched search criteria");
    BtnBlankButton_ = new QPushButton(themedIcon("document-open"), "Open Package");
    BtnBlankButton_->setObjectName("BtnBlankButton");
    TipPanel2_ = new QPlainTextEdit;
    TipPanel2_->setObjectName("TipPanel2");
    TipPanel2_->setReadOnly(true);
    found->addWidget(ResultsView_, 0, 0);
    found->addWidget(BtnBlankButton_, 1, 0, Qt::AlignLeft);
    found->addWidget(TipPanel2_, 0, 1, 2, 1);
    found->setColumnStretch(0, 2);
    found->setColumnStretch(1, 1);
    SearchPageControl_->addTab(FoundTab_, "Files Found");
    // Files Found stays hidden until a search finishes.
    SearchPageControl_->setTabVisible(1, false);

    // The buttons, beside the tabs.
    auto* buttons = new QVBoxLayout;
    // Creates an icon button with an optional tooltip, adds it to the button column and returns
    // it.
    const auto button = [&](const char* name, const char* caption, const char* hint,
                            const char* icon) {
        auto* b = new QPushButton(themedIcon(icon), caption);
        b->setObjectName(name);
        if (hint != nullptr) {
            b->setToolTip(hint);
        }
        buttons->addWidget(b);
        return b;
    };
    FindButton_ = button("FindButton", "F&ind Now", "Find files that match the specified criteria",
                         "system-search");
    StopButton_ = button("StopButton", "Sto&p", "Stop the current search", "process-stop");
    NewSrchButton_ = button("newSrchButton", "Ne&w Search",
                            "Clear all criteria and start a new search", "edit-clear");
    DefProfButton_ = button("DefProfButton", "Sav&e", "Save the currently selected search profile",
                            "document-save");
    HelpButton_ = button("HelpButton", "He&lp", nullptr, "help-contents");
    FindAnimation_ = new QProgressBar;
    FindAnimation_->setObjectName("FindAnimation");
    // A 0 to 0 range makes the bar a busy indicator with no end; it is shown only while searching.
    FindAnimation_->setRange(0, 0);
    FindAnimation_->setTextVisible(false);
    FindAnimation_->setMaximumWidth(120);
    FindAnimation_->hide();
    buttons->addWidget(FindAnimation_);
    buttons->addStretch(1);
    outer->addLayout(buttons);
    // Stop waits for a running search and Save for a loaded profile.
    StopButton_->setEnabled(false);
    DefProfButton_->setEnabled(false);
    setCentralWidget(central);

    ProgressLine_ = new QLabel(this);
    ProgressLine_->setObjectName("ProgressLine");
    statusBar()->addWidget(ProgressLine_, 1);

    connect(FindButton_, &QPushButton::clicked, this, guardedSlot(&TmetaSrchForm::FindButtonClick));
    connect(StopButton_, &QPushButton::clicked, this, guardedSlot(&TmetaSrchForm::StopButtonClick));
    connect(NewSrchButton_, &QPushButton::clicked, this,
            guardedSlot(&TmetaSrchForm::newSrchButtonClick));
    connect(DefProfButton_, &QPushButton::clicked, this,
            guardedSlot(&TmetaSrchForm::DefProfButtonClick));
    connect(HelpButton_, &QPushButton::clicked, this,
            guardedSlot(&TmetaSrchForm::HelpContentsClick));
    connect(getdir_, &QToolButton::clicked, this, guardedSlot(&TmetaSrchForm::getdirClick));
    connect(BtnBlankButton_, &QPushButton::clicked, this,
            guardedSlot(&TmetaSrchForm::BtnBlankButtonClick));
    connect(ResultsView_, &QTreeWidget::itemDoubleClicked, this,
            guardedSlot(&TmetaSrchForm::BtnBlankButtonClick));
    // currentIndexChanged also fires when the code changes the index; formCreate blocks it while
    // it fills the list.
    connect(ProfilesComboBox_, &QComboBox::currentIndexChanged, this,
            [this](int index) { runGuarded(*messages_, [&] { ProfilesComboBoxChange(index); }); });
    connect(SearchPageControl_, &QTabWidget::currentChanged, this,
            guardedSlot(&TmetaSrchForm::SearchPageControlChange));
    // Values are typed at once; names only after a deliberate edit.
    SrchProfGrid_->setAlwaysEdit(true, 1);
    resize(820, 520);
}

// Leaves the Search tab showing and builds an empty grid, then fills the profile list and reads
// the saved settings. It then loads the starting profile and the tips. The Save button is enabled
// only when that profile loads.
void TmetaSrchForm::formCreate() {
    SearchPageControl_->setCurrentWidget(SearchTab_);
    FileTypeCombo_->setFocus();
    LocationEdit_->setText(defaultLocation());
    // A two-by-two table whose top row holds the name and value headers; LoadProfile reads its
    // table from the grid, so a profile is loaded into this layout.
    metadata::GridTable empty(2, 2);
    empty.setCell(0, 0, finder::kProfileNameHeader);
    empty.setCell(1, 0, finder::kProfileValueHeader);
    empty.setColumnWidth(0, finder::kProfileColumnWidth);
    empty.setColumnWidth(1, finder::kProfileColumnWidth);
    SrchProfGrid_->setTable(empty);

    {
        // Blocked so that filling the list and clearing its selection do not load a profile.
        const QSignalBlocker blocker(ProfilesComboBox_);
        ProfilesComboBox_->clear();
        for (const std::string& name : finder::listProfiles(programFolder_)) {
            ProfilesComboBox_->addItem(toQString(name));
        }
        ProfilesComboBox_->setCurrentIndex(-1);
    }
    // Read after the list is filled, so the saved profile name can be checked against it.
    GetSettings();
    FileTypeCombo_->setCurrentIndex(0);

    std::string chosen = currentProfile_;
    // Falls back to "default" when no name was saved or the saved one is not listed. If "default"
    // is missing too, index is -1: nothing loads and Save stays disabled.
    if (chosen.empty() || ProfilesComboBox_->findText(toQString(chosen)) < 0) {
        chosen = "default";
        currentProfile_ = chosen;
    }
    const int index = ProfilesComboBox_->findText(toQString(chosen));
    {
        const QSignalBlocker blocker(ProfilesComboBox_);
        ProfilesComboBox_->setCurrentIndex(index);
    }
    if (index >= 0) {
        try {
            LoadProfile(chosen);
        } catch (const std::exception& e) {
            // Start-up stops here, as an unhandled failure of the window's creation would.
            messages_->show(MessageKind::Error,
                            std::string(e.what()) + "\n" + unreadableProfileNote(),
                            MessageButtons::Ok);
            // Returning here skips loadTips and leaves Save disabled.
            return;
        }
        DefProfButton_->setEnabled(true);
    }
    loadTips();
}

void TmetaSrchForm::loadTips() {
    TipPanel1_->setPlainText(readTip(programFolder_ / "tips" / "qhone.txt"));
    TipPanel2_->setPlainText(readTip(programFolder_ / "tips" / "qhtwo.txt"));
}

void TmetaSrchForm::GetSettings() {
    // The current widget values go into the struct before the read, then the struct is copied back
    // to the widgets. When the read gives saveSettings false, only that check is applied and the
    // other values are not.
    finder::FinderSettings s;
    s.saveSettings = SaveSettingsOnClose_->isChecked();
    s.saveProfile = SaveProfileOnClose_->isChecked();
    s.defaultProfile = currentProfile_;
    s.startDir = toStdString(LocationEdit_->text());
    s.recurseDirs = SubfoldersCheck_->isChecked();
    s.exactMatch = ExactCheck_->isChecked();
    try {
        finder::readFinderSettings(*settings_, s);
    } catch (const std::exception&) {
        // Reading settings never stops the program; what was read so far stands.
    }
    SaveSettingsOnClose_->setChecked(s.saveSettings);
    if (!s.saveSettings) {
        return;
    }
    SaveProfileOnClose_->setChecked(s.saveProfile);
    currentProfile_ = s.defaultProfile;
    LocationEdit_->setText(toQString(s.startDir));
    SubfoldersCheck_->setChecked(s.recurseDirs);
    ExactCheck_->setChecked(s.exactMatch);
    // The saved fileType is not applied; the single type entry is selected again.
    FileTypeCombo_->setCurrentIndex(0);
}

// `everything` is passed on to writeFinderSettings; a write failure is shown and the window
// carries on.
void TmetaSrchForm::SaveSettings(bool everything) {
    finder::FinderSettings s;
    s.saveSettings = SaveSettingsOnClose_->isChecked();
    s.saveProfile = SaveProfileOnClose_->isChecked();
    s.defaultProfile = currentProfile_;
    s.fileType = FileTypeCombo_->currentIndex();
    s.startDir = toStdString(LocationEdit_->text());
    s.recurseDirs = SubfoldersCheck_->isChecked();
    s.exactMatch = ExactCheck_->isChecked();
    try {
        finder::writeFinderSettings(*settings_, s, everything);
    } catch (const std::exception& e) {
        messages_->show(MessageKind::Error,
                        std::string("The current settings could Not be saved.\n") + e.what(),
                        MessageButtons::Ok);
    }
}

void TmetaSrchForm::LoadProfile(const std::string& name) {
    currentProfile_ = name;
    // Until it has been read, the file is not ours to write: saving the grid over a profile
    // that failed to load would replace the user's file with whatever the grid held.
    profileUnreadable_ = true;
    // Loads into the grid's current table. If the load throws, whatever it left in the table is
    // still shown before the exception goes on, and profileUnreadable_ stays true.
    metadata::GridTable table = SrchProfGrid_->table();
    try {
        finder::loadSearchProfile(table, finder::profileFile(programFolder_, name));
    } catch (...) {
        SrchProfGrid_->setTable(table);
        throw;
    }
    SrchProfGrid_->setTable(table);
    // Only a complete load makes the profile writable again.
    profileUnreadable_ = false;
}

std::string TmetaSrchForm::unreadableProfileNote() const {
    return "The search profile " + finder::profileFile(programFolder_, currentProfile_).string() +
           " is left as it is: it is not saved over.";
}

// Returns true at once; failures arrive later through the process's signals and are reported
// through cannotOpen. Each path deletes the process once it has finished or failed to start.
bool TmetaSrchForm::openWithDesktop(const QString& path) {
    // The opener's own exit status tells whether the desktop has a program for packages: it
    // starts even when there is none, and only then fails.
    auto* opener = new QProcess(this);
    connect(opener, &QProcess::finished, this,
            [this, opener, path](int code, QProcess::ExitStatus status) {
                opener->deleteLater();
                if (status != QProcess::NormalExit || code != 0) {
                    cannotOpen(path);
                }
            });
    // Only a failure to start is handled here; other errors are left to the finished handler.
    connect(opener, &QProcess::errorOccurred, this, [this, opener, path](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart) {
            opener->deleteLater();
            cannotOpen(path);
        }
    });
    opener->start(openCommand_, {path});
    return true;
}

void TmetaSrchForm::cannotOpen(const QString& path) {
    messages_->show(
        MessageKind::Error,
        "Cannot open " + toStdString(path) + ": the desktop has no program set to open packages.",
        MessageButtons::Ok);
}

// Writes the grid to the current profile's file; a failure is shown and not rethrown.
void TmetaSrchForm::SaveProfile() {
    const std::filesystem::path file = finder::profileFile(programFolder_, currentProfile_);
    try {
        finder::saveSearchProfile(SrchProfGrid_->table(), file);
    } catch (const std::exception& e) {
        messages_->show(MessageKind::Error,
                        "Error Saving Search Profile :\n" + file.string() + "\n\n" + e.what(),
                        MessageButtons::YesNo);
    }
}

// On a failed load the error is shown and Save is still enabled, but DefProfButtonClick then
// refuses to write, because profileUnreadable_ stays true.
void TmetaSrchForm::ProfilesComboBoxChange(int index) {
    if (index < 0) {
        DefProfButton_->setEnabled(false);
        return;
    }
    try {
        LoadProfile(toStdString(ProfilesComboBox_->itemText(index)));
    } catch (const std::exception& e) {
        messages_->show(MessageKind::Error,
                        std::string("Error Loading Search Profile.\n") + e.what() + "\n" +
                            unreadableProfileNote(),
                        MessageButtons::YesNo);
    }
    DefProfButton_->setEnabled(true);
}

// A blank name, an unreadable profile or a No answer leaves the file unchanged.
void TmetaSrchForm::DefProfButtonClick() {
    if (finder::trimBlanks(currentProfile_).empty()) {
        return;
    }
    if (profileUnreadable_) {
        messages_->show(MessageKind::Information, unreadableProfileNote(), MessageButtons::Ok);
        return;
    }
    if (messages_->show(MessageKind::Confirmation, "Do you want to save the Current Profile?",
                        MessageButtons::YesNo) == MessageAnswer::Yes) {
        SaveProfile();
    }
}

// Save is offered only on the Search tab, and only with a profile chosen.
void TmetaSrchForm::SearchPageControlChange() {
    DefProfButton_->setEnabled(SearchPageControl_->currentWidget() == SearchTab_ &&
                               !ProfilesComboBox_->currentText().isEmpty());
}

// Checks the inputs, then starts the walk on a worker thread and returns; results arrive later
// through the queued handlers below.
void TmetaSrchForm::FindButtonClick() {
    if (FileTypeCombo_->currentText().isEmpty() || LocationEdit_->text().isEmpty() ||
        ProfilesComboBox_->currentText().isEmpty()) {
        messages_->show(MessageKind::Information,
                        "Please Select a Package Type, Location to Start, and a profile.",
                        MessageButtons::Ok);
        return;
    }
    // "~" is expanded before the folder check and the search, but the field keeps what was typed.
    const QString location = expandHome(LocationEdit_->text());
    if (!QFileInfo(location).isDir()) {
        // Searching it would only report "No Files Found...", hiding the typing error.
        messages_->show(MessageKind::Information,
                        "The folder " + toStdString(location) + " does not exist.",
                        MessageButtons::Ok);
        return;
    }
    // A stopped search may still be closing its last file.
    joinSearch();
    FindButton_->setEnabled(false);
    StopButton_->setEnabled(true);
    FindAnimation_->show();
    searching_ = true;
    results_.clear();
    ProgressLine_->clear();

    finder::SearchOptions options;
    options.location = toPath(location);
    options.recurse = SubfoldersCheck_->isChecked();
    options.exact = ExactCheck_->isChecked();
    // The criteria are read from the grid now and the options are copied into the thread, so edits
    // made during a search do not change it.
    options.criteria =
        finder::parseCriteria(finder::criteriaLines(finder::profileRows(SrchProfGrid_->table())));

    // Each search gets a new number, and every queued report carries it; handlers ignore reports
    // from an earlier search that arrive late.
    const int search = ++searchId_;
    // A fresh flag for each search: a stopped search keeps its own set flag, which this new one
    // cannot clear.
    cancel_ = std::make_shared<std::atomic<bool>>(false);
    try {
        searchThread_ = engine::startThread([this, search, options, cancel = cancel_] {
            WindowObserver observer(
                cancel,
                [this, search](const QString& path) {
                    // Queued onto the window's thread; the worker never touches widgets itself.
                    QMetaObject::invokeMethod(
                        this, [this, search, path] { metaFileGrepFound(search, path); },
                        Qt::QueuedConnection);
                },
                [this, search](const finder::SearchProgress& progress) {
                    QMetaObject::invokeMethod(
                        this, [this, search, progress] { metaFileGrepProgress(search, progress); },
                        Qt::QueuedConnection);
                });
            // If the search throws, the outcome stays Cancelled, so the window resets without
            // showing results.
            finder::SearchOutcome outcome = finder::SearchOutcome::Cancelled;
            try {
                outcome = finder::searchPackages(options, observer);
            } catch (const std::exception&) {
                // The walk counts what it cannot read; anything else ends it as a stop would.
            }
            // Copied before posting, so the final counts are shown even when the throttle held
            // them back.
            const finder::SearchProgress last = observer.last;
            QMetaObject::invokeMethod(
                this,
                [this, search, outcome, last] {
                    metaFileGrepProgress(search, last);
                    if (outcome == finder::SearchOutcome::Finished) {
                        metaFileGrepFinished(search);
                    } else {
                        metaFileGrepCancel(search);
                    }
                },
                Qt::QueuedConnection);
        });
    } catch (const std::exception& e) {
        messages_->show(MessageKind::Error,
                        std::string("Error Loading Search Profile.\n") + e.what(),
                        MessageButtons::YesNo);
    }
}

void TmetaSrchForm::metaFileGrepFound(int search, const QString& path) {
    // Matches from an older search, or from one the user stopped, are dropped.
    if (search == searchId_ && searching_) {
        results_.push_back(path);
    }
}

void TmetaSrchForm::metaFileGrepProgress(int search, const finder::SearchProgress& progress) {
    if (search == searchId_) {
        showProgress(progress);
    }
}

void TmetaSrchForm::showProgress(const finder::SearchProgress& progress) {
    ProgressLine_->setText(QString("%1 files checked, %2 matching, %3 unreadable")
                               .arg(progress.checked)
                               .arg(progress.matched)
                               .arg(progress.unreadable));
}

void TmetaSrchForm::resetSearchControls() {
    FindButton_->setEnabled(true);
    StopButton_->setEnabled(false);
    FindAnimation_->hide();
    searching_ = false;
}

// The worker posts this as its last step, so the join waits at most for the thread to exit.
void TmetaSrchForm::metaFileGrepFinished(int search) {
    if (search != searchId_) {
        return;
    }
    joinSearch();
    // Stopped meanwhile: the stop has the last word.
    if (!searching_) {
        return;
    }
    resetSearchControls();
    ResultsView_->clear();
    if (results_.empty()) {
        // A placeholder, not a path: it cannot be selected and opened.
        auto* row = new QTreeWidgetItem(ResultsView_, {kNoFilesFound});
        row->setFlags(Qt::ItemIsEnabled);
    }
    // Sorted once when filled, not at every row.
    ResultsView_->setSortingEnabled(false);
    for (const QString& path : results_) {
        auto* row = new QTreeWidgetItem(ResultsView_, {path});
        row->setIcon(0, fileIcon(path));
        row->setToolTip(0, path);
    }
    // Turning sorting back on sorts the filled rows once, by the column and order set earlier.
    ResultsView_->setSortingEnabled(true);
    SearchPageControl_->setTabVisible(1, true);
    SearchPageControl_->setCurrentWidget(FoundTab_);
    // Save is turned off, since the Files Found tab is now showing.
    DefProfButton_->setEnabled(false);
}

// Matches gathered before the stop are discarded.
void TmetaSrchForm::metaFileGrepCancel(int search) {
    if (search != searchId_) {
        return;
    }
    joinSearch();
    resetSearchControls();
    results_.clear();
}

void TmetaSrchForm::StopButtonClick() {
    // The controls reset at once, before the worker has stopped. With searching_ false, late
    // matches are dropped and a late finish shows nothing.
    resetSearchControls();
    if (cancel_) {
        cancel_->store(true);
    }
}

// Blocks the window's thread until the worker exits; a thread that was never started or was
// already joined is skipped.
void TmetaSrchForm::joinSearch() {
    if (searchThread_.joinable()) {
        searchThread_.join();
    }
}

void TmetaSrchForm::newSrchButtonClick() {
    if (messages_->show(MessageKind::Confirmation, "This will clear your current search.",
                        MessageButtons::OkCancel) != MessageAnswer::Ok) {
        return;
    }
    SearchPageControl_->setCurrentWidget(SearchTab_);
    SearchPageControl_->setTabVisible(1, false);
    ResultsView_->clear();
    ProgressLine_->clear();
    // With no type selected, Find refuses until one is chosen again.
    FileTypeCombo_->setCurrentIndex(-1);
    LocationEdit_->setText(defaultLocation());
    metadata::GridTable table = SrchProfGrid_->table();
    // Clears every cell below row 0 and right of column 0, so the headers and the profile names
    // stay.
    for (int row = 1; row < table.rows(); ++row) {
        for (int column = 1; column < table.columns(); ++column) {
            table.setCell(column, row, "");
        }
    }
    SrchProfGrid_->setTable(table);
}

void TmetaSrchForm::getdirClick() {
    // A cancelled choice leaves the field unchanged; a chosen folder is shown with the platform's
    // separators.
    if (const auto folder = chooseFolder_(LocationEdit_->text())) {
        LocationEdit_->setText(QDir::toNativeSeparators(*folder));
    }
}

// Only the first selected path opens, even when several are selected. The "No Files Found..." row
// cannot be selected, so it never reaches open_.
void TmetaSrchForm::BtnBlankButtonClick() {
    const QList<QTreeWidgetItem*> selected = ResultsView_->selectedItems();
    if (selected.isEmpty()) {
        messages_->show(MessageKind::Information, "You must select a file to use this function.",
                        MessageButtons::Ok);
        return;
    }
    const QString path = selected.constFirst()->text(0);
    if (!open_(path)) {
        cannotOpen(path);
    }
}

void TmetaSrchForm::HelpContentsClick() {
    showHelp_(kContentsHelpTopic);
}

void TmetaSrchForm::AboutClick() {
    messages_->show(MessageKind::Information, std::string(kProgramName) + "\nVersion " + kVersion,
                    MessageButtons::Ok);
}

// The worker is stopped and joined before anything is saved. An unreadable or blank-named profile
// is never saved over. The settings are written on every close, with `everything` taken from the
// Save Settings check, and the close is always accepted.
void TmetaSrchForm::closeEvent(QCloseEvent* event) {
    if (cancel_) {
        cancel_->store(true);
    }
    joinSearch();
    runGuarded(*messages_, [this] {
        if (SaveProfileOnClose_->isChecked() && !profileUnreadable_ &&
            !finder::trimBlanks(currentProfile_).empty()) {
            SaveProfile();
        }
        SaveSettings(SaveSettingsOnClose_->isChecked());
    });
    event->accept();
}

}  // namespace vel::app
