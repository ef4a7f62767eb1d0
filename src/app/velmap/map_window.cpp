/*
 * Builds the map maker's window and routes its commands to MapMaker. The constructor settles the
 * message and file-chooser services, gives them to the maker, then wires the toolbar, menus and
 * keys to slots wrapped by guarded. Each table command copies the grid's table, lets the maker
 * change the copy, writes it back and puts the cursor near where it was. File commands show the
 * maker's returned text in the status label; a command that returns nothing leaves the last report
 * standing.
 */
#include "app/velmap/map_window.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QShortcut>
#include <QStatusBar>
#include <QToolBar>

#include "app/common/guarded.h"
#include "app/common/help_topics.h"
#include "app/common/icons.h"
#include "app/common/qt_dialogs.h"
#include "app/common/qt_text.h"
#include "velmora_version.h"

namespace vel::app {

Tmapedit::Tmapedit(std::filesystem::path programFolder, platform::UserMessages* messages,
                   platform::FileChooser* files)
    : programFolder_(std::move(programFolder)) {
    // A null service is replaced by a desktop one owned by the window, so it lives as long as the
    // window and the maker built from it.
    if (messages == nullptr) {
        ownMessages_ = std::make_unique<QtMessages>(this);
        messages = ownMessages_.get();
    }
    if (files == nullptr) {
        ownFiles_ = std::make_unique<QtFileChooser>(this);
        files = ownFiles_.get();
    }
    messages_ = messages;
    // The maker is built only after both services are settled, since it receives them by
    // reference.
    maker_ = std::make_unique<metadata::MapMaker>(programFolder_, *messages, *files);

    setWindowTitle("Wrenfield Metadata Map Maker");
    setWindowIcon(applicationIcon("velmap"));
    grid1_ = new GridWidget(this);
    grid1_->setObjectName("grid1");
    grid1_->setMultiLine(true);
    grid1_->setAdvanceOnEnter(true);
    grid1_->setAlwaysEdit(true);
    // Only the last column follows the window's width; the others keep the width they have.
    grid1_->horizontalHeader()->setStretchLastSection(true);
    grid1_->setTable(metadata::MapMaker::initialGrid());
    setCentralWidget(grid1_);
    // A permanent label: hints of the toolbar must not wipe the last file operation's report.
    StatusBar2_ = new QLabel(this);
    // Stretch factor 1 lets the label take the status bar's free width.
    statusBar()->addWidget(StatusBar2_, 1);

    // Each entry becomes one toolbar action; the handler is a member pointer that guarded wraps.
    struct Command {
        const char* caption;
        const char* hint;
        const char* icon;
        void (Tmapedit::*handler)();
    };
    const Command toolbarCommands[] = {
        {"New", "New Map", "document-new", &Tmapedit::RzToolbarButton3Click},
        {"Open", "Open Existing Map", "document-open", &Tmapedit::RzToolbarButton4Click},
        {"Save", "Save current map", "document-save", &Tmapedit::RzToolbarButton16Click},
        {"Add Row", "Add Row", "edit-table-insert-row-below", &Tmapedit::RzToolbarButton23Click},
        {"Del Row", "Delete Row", "edit-table-delete-row", &Tmapedit::minusbClick},
        {"Exit", "Exit", "application-exit", &Tmapedit::RzToolbarButton1Click},
        {"Help", "Help", "help-contents", &Tmapedit::UsingtheProfileBuilder1Click},
    };
    QToolBar* toolbar = addToolBar("Toolbar");
    toolbar->setObjectName("toolbar");
    toolbar->setMovable(false);
    toolbar->setIconSize(QSize(22, 22));
    toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    for (const Command& c : toolbarCommands) {
        QAction* action =
            toolbar->addAction(themedIcon(c.icon), c.caption, this, guarded(c.handler));
        action->setToolTip(c.hint);
        action->setStatusTip(c.hint);
        // Object names are built from the captions, so each action gets a distinct name.
        action->setObjectName(QString("toolbar ") + c.caption);
    }

    QMenu* file = menuBar()->addMenu("&File");
    file->addAction("New", this, guarded(&Tmapedit::RzToolbarButton3Click));
    file->addAction("Open Map ...", this, guarded(&Tmapedit::RzToolbarButton4Click));
    file->addAction("Save Map ...", this, guarded(&Tmapedit::RzToolbarButton16Click));
    file->addSeparator();
    file->addAction("E&xit", this, guarded(&Tmapedit::RzToolbarButton1Click));
    QMenu* help = menuBar()->addMenu("Help");
    help->addAction("Using the Map Maker", this, guarded(&Tmapedit::UsingtheProfileBuilder1Click));
    help->addAction("About ...", this, guarded(&Tmapedit::About1Click));

    // Rows are inserted and deleted from the keyboard too.
    new QShortcut(QKeySequence(Qt::Key_Insert), this, guarded(&Tmapedit::RzToolbarButton23Click));
    new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Delete), this, guarded(&Tmapedit::minusbClick));

    // The window opens just wide enough for the columns' starting widths.
    int width = 2 * grid1_->frameWidth();
    for (int c = 0; c < grid1_->columnCount(); ++c) {
        width += grid1_->columnWidth(c);
    }
    resize(width, 420);
}

Tmapedit::~Tmapedit() = default;

QString Tmapedit::statusText() const {
    return StatusBar2_->text();
}

void Tmapedit::showStatus(const std::optional<std::string>& text) {
    if (text) {
        StatusBar2_->setText(toQString(*text));
    }
}

template <typename Command>
void Tmapedit::onTable(Command command) {
    // The command works on a copy; setTable then replaces the grid's contents with it.
    metadata::GridTable table = grid1_->table();
    command(table);
    // Row and column are read before setTable so the cursor can be put back; a column of -1,
    // meaning no current cell, becomes 0.
    const int row = grid1_->currentRow();
    const int column = std::max(grid1_->currentColumn(), 0);
    grid1_->setTable(table);
    // An empty table has no cell to select. Otherwise the row is held between the first non-fixed
    // row and the last: row 7 after the table shrinks to 5 rows becomes 4.
    if (table.rows() > 0) {
        grid1_->setCurrentCell(std::clamp(row, grid1_->fixedRows(), table.rows() - 1), column);
    }
}

void Tmapedit::RzToolbarButton3Click() {
    onTable([this](metadata::GridTable& t) { showStatus(maker_->newMap(t)); });
}

void Tmapedit::RzToolbarButton4Click() {
    onTable([this](metadata::GridTable& t) { showStatus(maker_->openMap(t)); });
}

void Tmapedit::RzToolbarButton16Click() {
    onTable([this](metadata::GridTable& t) { showStatus(maker_->saveMap(t)); });
}

void Tmapedit::RzToolbarButton23Click() {
    // With no current row, -1, the new row is added at 0.
    const int row = std::max(grid1_->currentRow(), 0);
    onTable([this, row](metadata::GridTable& t) { maker_->addRow(t, row); });
}

void Tmapedit::minusbClick() {
    const int row = grid1_->currentRow();
    // The current row goes to deleteRow as it is, -1 included.
    onTable([this, row](metadata::GridTable& t) { maker_->deleteRow(t, row); });
}

void Tmapedit::RzToolbarButton1Click() {
    close();
}

void Tmapedit::UsingtheProfileBuilder1Click() {
    showHelpTopic(this, programFolder_ / help::kVelmapBook, help::kMapMaker);
}

void Tmapedit::About1Click() {
    // The callback given to the about box opens the same help topic as the Help command.
    showAbout(this, applicationIcon("velmap"),
              QString("Wrenfield Velmora Map Maker\nVersion ") + kVersion,
              [this] { UsingtheProfileBuilder1Click(); });
}

}  // namespace vel::app
