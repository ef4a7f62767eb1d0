/*
 * Lets the user edit a batch build list and its options in a dialog. Every action changes the list
 * member first and then calls refresh, which rebuilds the tree view from it and sets the buttons;
 * only the compress check travels from the view back into the list. The filling_ flag marks each
 * rebuild so its own item changes are not copied back. Batch ends the dialog with accept only when
 * the list's own check finds nothing wrong, and Exit rejects it. The hooks chooseSheet, checkFirst
 * and showHelp do nothing while empty; chooseFolder starts as a folder dialog.
 */
#include "app/velpack/batch_window.h"

#include "app/common/guarded.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/velpack/icons.h"

namespace vel::app {

TBatchForm::TBatchForm(QWidget* parent, bool overwrite, bool stopOnError,
                       platform::UserMessages& messages,
                       std::function<std::vector<std::filesystem::path>()> chooseFiles,
                       std::function<std::optional<std::string>(const std::string&)> askPassword)
    : QDialog(parent),
      messages_(messages),
      chooseFiles_(std::move(chooseFiles)),
      askPassword_(std::move(askPassword)) {
    setObjectName("TBatchForm");
    setWindowTitle("Batch Package Build");
    setMinimumSize(433, 180);
    auto* outer = new QVBoxLayout(this);
    auto* group = new QGroupBox(" Files to include in this batch package build ", this);
    auto* groupLayout = new QVBoxLayout(group);
    ListView1_ = new QTreeWidget(group);
    ListView1_->setObjectName("ListView1");
    // Column 0 holds the path with its compress check; column 1 shows the encrypt flag as the text
    // TRUE or FALSE.
    ListView1_->setHeaderLabels({"File Names", "Encrypt"});
    ListView1_->setRootIsDecorated(false);
    // Extended selection lets Remove take several rows at once.
    ListView1_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The path column takes the spare width while the encrypt column stays at 70 pixels.
    ListView1_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    ListView1_->header()->setStretchLastSection(false);
    ListView1_->setColumnWidth(1, 70);
    // A custom policy makes the view emit customContextMenuRequested, which is connected below to
    // popup_.
    ListView1_->setContextMenuPolicy(Qt::CustomContextMenu);
    // Long paths lose their middle, so both the start of the path and the file name stay visible.
    ListView1_->setTextElideMode(Qt::ElideMiddle);
    ListView1_->setAccessibleName("Files to include in this batch package build");
    groupLayout->addWidget(ListView1_);
    outer->addWidget(group);

    auto* fileBar = new QHBoxLayout;
    // Both buttons read "Files": the pictures and the screen readers' names tell them apart.
    auto* add = new QPushButton(themedIcon("list-add"), "Files", this);
    add->setObjectName("AddFiles");
    add->setToolTip("Add files to list");
    add->setAccessibleName("Add files to list");
    remove_ = new QPushButton(themedIcon("list-remove"), "Files", this);
    remove_->setObjectName("RemoveFiles");
    remove_->setToolTip("Remove selected files from list");
    remove_->setAccessibleName("Remove selected files from list");
    overwrite_ = new QCheckBox("&Overwrite existing packages", this);
    overwrite_->setObjectName("cbOverwrite");
    overwrite_->setChecked(overwrite);
    stopOnError_ = new QCheckBox("Stop process if package build fails.", this);
    stopOnError_->setObjectName("cbStopOnError");
    stopOnError_->setChecked(stopOnError);
    for (QWidget* w : std::initializer_list<QWidget*>{add, remove_, overwrite_, stopOnError_}) {
        fileBar->addWidget(w);
    }
    fileBar->addStretch();
    outer->addLayout(fileBar);

    auto* sheetBar = new QHBoxLayout;
    auto* chooseSheet = new QPushButton("&Metadata from Spreadsheet...", this);
    chooseSheet->setObjectName("btnSheet");
    chooseSheet->setToolTip("Each file's own metadata from a spreadsheet saved as CSV");
    sheetLabel_ = new QLabel(this);
    sheetLabel_->setObjectName("SheetName");
    auto* checkFirst = new QPushButton("Check &First", this);
    checkFirst->setObjectName("btnCheckFirst");
    checkFirst->setToolTip("Run every check of the batch without building anything");
    sheetBar->addWidget(chooseSheet);
    sheetBar->addWidget(sheetLabel_, 1);
    sheetBar->addWidget(checkFirst);
    outer->addLayout(sheetBar);
    // Where the packages go: the package build folder of the settings, changed here too.
    auto* folderRow = new QHBoxLayout;
    auto* folderLabel = new QLabel("Build &folder:", this);
    folder_ = new QLineEdit(this);
    folder_->setObjectName("BuildFolder");
    folder_->setAccessibleName("Build folder");
    folder_->setToolTip("The folder the packages are built in");
    folderLabel->setBuddy(folder_);
    auto* chooseFolderButton = new QToolButton(this);
    chooseFolderButton->setObjectName("ChooseBuildFolder");
    chooseFolderButton->setIcon(themedIcon("folder-open"));
    chooseFolderButton->setToolTip("Select the folder the packages are built in");
    chooseFolderButton->setAccessibleName("Select the build folder");
    folderRow->addWidget(folderLabel);
    folderRow->addWidget(folder_, 1);
    folderRow->addWidget(chooseFolderButton);
    outer->addLayout(folderRow);
    // The default chooser is a member and can be replaced.
    chooseFolder = [this](const QString& start) {
        return QFileDialog::getExistingDirectory(this, "Select the build folder", start);
    };
    connect(chooseFolderButton, &QToolButton::clicked, this, [this] {
        // An empty string, as a cancelled dialog gives, leaves the field as it was.
        if (const QString chosen = chooseFolder(folder_->text()); !chosen.isEmpty()) {
            // The chosen folder is shown with the platform's own separators.
            folder_->setText(QDir::toNativeSeparators(chosen));
        }
    });

    auto* bottom = new QHBoxLayout;
    auto* password = new QPushButton(themedIcon("dialog-password"), "&Password...", this);
    password->setObjectName("btnPassword");
    password->setToolTip("Password protect compressed files");
    auto* encryption = new QToolButton(this);
    encryption->setObjectName("btnEncryption");
    encryption->setText("&Encryption");
    encryption->setIcon(themedIcon("document-encrypt"));
    encryption->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    encryption->setToolTip("Encrypt Package");
    encryption->setPopupMode(QToolButton::MenuButtonPopup);
    auto* encryptionMenu = new QMenu(encryption);
    // Each list change is followed by refresh, since the view does not follow the list by itself.
    encryptionMenu->addAction("Encrypt All", this, [this] {
        list.encryptAll();
        refresh();
    });
    encryptionMenu->addAction("Encrypt None", this, [this] {
        list.encryptNone();
        refresh();
    });
    encryption->setMenu(encryptionMenu);
    auto* compressAll = new QPushButton(themedIcon("archive-insert"), "Compress &All", this);
    compressAll->setObjectName("btnCompressAll");
    auto* compressNone = new QPushButton(themedIcon("archive-remove"), "Compress &None", this);
    compressNone->setObjectName("btnCompressNone");
    auto* batch = new QPushButton(themedIcon("run-build"), "Batch", this);
    batch->setObjectName("btnBatch");
    batch->setToolTip("Run the batch process");
    auto* exit = new QPushButton(themedIcon("application-exit"), "Exit", this);
    exit->setObjectName("btnExit");
    auto* help = new QPushButton(themedIcon("help-contents"), "Help", this);
    help->setObjectName("btnHelp");
    for (QWidget* w : std::initializer_list<QWidget*>{password, encryption, compressAll,
                                                      compressNone, batch, exit, help}) {
        bottom->addWidget(w);
    }
    outer->addLayout(bottom);
    // These stay disabled while the list has no rows; see updateButtons.
    needFiles_ = {password, encryption, compressAll, compressNone, batch, checkFirst};
    // Enter runs the batch, never the first button of the window.
    for (QPushButton* button : findChildren<QPushButton*>()) {
        button->setAutoDefault(false);
    }
    batch->setDefault(true);

    popup_ = new QMenu(this);
    popup_->setObjectName("BatchPopup");
    // Its check is not stored: popupAboutToShow sets it each time from the current row.
    popupEncrypt_ = popup_->addAction("Encrypt");
    popupEncrypt_->setToolTip("Encrypt selected file");
    popupEncrypt_->setCheckable(true);
    popup_->addAction("Encrypt All", this, [this] {
        list.encryptAll();
        refresh();
    });
    popup_->addAction("Encrypt None", this, [this] {
        list.encryptNone();
        refresh();
    });
    popup_->addAction("Compress all", this, [this] {
        list.compressAll();
        refresh();
    });
    popup_->addAction("Compress none", this, [this] {
        list.compressNone();
        refresh();
    });

    connect(add, &QPushButton::clicked, this, [this] {
        list.add(chooseFiles_());
        refresh();
    });
    connect(remove_, &QPushButton::clicked, this, [this] {
        // Selected rows become their top-level indices, in selection order and unsorted, and go to
        // the list's remove together.
        std::vector<std::size_t> selected;
        for (QTreeWidgetItem* item : ListView1_->selectedItems()) {
            selected.push_back(static_cast<std::size_t>(ListView1_->indexOfTopLevelItem(item)));
        }
        list.remove(selected);
        refresh();
    });
    connect(password, &QPushButton::clicked, this, [this] {
        // The current password is offered; nullopt keeps it unchanged.
        if (const auto typed = askPassword_(list.password)) {
            list.password = *typed;
        }
        refresh();
    });
    // A click on the button itself encrypts all files; its arrow opens the menu.
    connect(encryption, &QToolButton::clicked, this, [this] {
        list.encryptAll();
        refresh();
    });
    connect(compressAll, &QPushButton::clicked, this, [this] {
        list.compressAll();
        refresh();
    });
    connect(compressNone, &QPushButton::clicked, this, [this] {
        list.compressNone();
        refresh();
    });
    connect(batch, &QPushButton::clicked, this, [this] { batchClicked(); });
    connect(chooseSheet, &QPushButton::clicked, this, [this] {
        // The guard reports a failing chooser; refresh runs after it either way so the label shows
        // the sheet chosen.
        runGuarded(messages_, [this] {
            if (const auto chosen = this->chooseSheet ? this->chooseSheet() : std::nullopt) {
                sheet = *chosen;
            }
        });
        refresh();
    });
    connect(checkFirst, &QPushButton::clicked, this, [this] {
        runGuarded(messages_, [this] {
            if (this->checkFirst) {
                this->checkFirst();
            }
        });
    });
    // Exit rejects the dialog, so the owner can tell it from a Batch that passed.
    connect(exit, &QPushButton::clicked, this, &QDialog::reject);
    connect(help, &QPushButton::clicked, this, [this] {
        if (showHelp) {
            showHelp();
        }
    });
    connect(popup_, &QMenu::aboutToShow, this, [this] { popupAboutToShow(); });
    connect(popupEncrypt_, &QAction::triggered, this, [this] {
        // Encrypt toggles the current row only, not every selected row.
        if (QTreeWidgetItem* item = ListView1_->currentItem()) {
            list.toggleEncrypt(static_cast<std::size_t>(ListView1_->indexOfTopLevelItem(item)));
            refresh();
        }
    });
    connect(ListView1_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { popup_->popup(ListView1_->viewport()->mapToGlobal(at)); });
    connect(ListView1_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int) {
        // refresh's own setCheckState also fires itemChanged; filling_ keeps that from writing
        // back, and any other change stores the column-0 check as the row's compress flag.
        if (!filling_) {
            list.rows.at(static_cast<std::size_t>(ListView1_->indexOfTopLevelItem(item))).compress =
                item->checkState(0) == Qt::Checked;
        }
    });
    // Selection changes enable or disable Remove.
    connect(ListView1_, &QTreeWidget::itemSelectionChanged, this, [this] { updateButtons(); });
    // The first refresh fills the view from the list and sets every button's state.
    refresh();
}

std::string TBatchForm::buildFolder() const {
    // Surrounding spaces are dropped, so a field of blanks gives an empty string.
    return folder_->text().trimmed().toStdString();
}

void TBatchForm::setBuildFolder(const std::string& folder) {
    folder_->setText(QString::fromStdString(folder));
}

bool TBatchForm::overwrite() const {
    return overwrite_->isChecked();
}
bool TBatchForm::stopOnError() const {
    return stopOnError_->isChecked();
}

void TBatchForm::refresh() {
    // filling_ stays true for the whole rebuild, until after the last check state is set.
    filling_ = true;
    // The current row's index is kept across clear and restored only if still in range: current
    // row 3 with 3 rows left gives no current row.
    const int current =
        ListView1_->currentItem() ? ListView1_->indexOfTopLevelItem(ListView1_->currentItem()) : -1;
    ListView1_->clear();
    for (const packaging::BatchFile& row : list.rows) {
        auto* item = new QTreeWidgetItem(ListView1_);
        item->setText(0, QString::fromStdString(row.path.string()));
        item->setToolTip(0, item->text(0));
        item->setIcon(0, fileIcon(item->text(0)));
        item->setText(1, row.encrypt ? "TRUE" : "FALSE");
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, row.compress ? Qt::Checked : Qt::Unchecked);
    }
    if (current >= 0 && current < ListView1_->topLevelItemCount()) {
        ListView1_->setCurrentItem(ListView1_->topLevelItem(current));
    }
    // The first column's caption comes from the list and is refreshed with it.
    ListView1_->headerItem()->setText(0, QString::fromStdString(list.firstColumnCaption()));
    // Only the sheet's file name is shown; no sheet gives an empty label.
    sheetLabel_->setText(sheet ? QString::fromStdString(sheet->filename().string()) : QString());
    filling_ = false;
    updateButtons();
}

void TBatchForm::updateButtons() {
    for (QWidget* w : needFiles_) {
        // Every needFiles_ widget follows whether the list has rows; Remove follows the selection
        // instead.
        w->setEnabled(!list.rows.empty());
    }
    remove_->setEnabled(!ListView1_->selectedItems().isEmpty());
}

void TBatchForm::popupAboutToShow() {
    QTreeWidgetItem* item = ListView1_->currentItem();
    popupEncrypt_->setEnabled(item != nullptr);
    // The check is read from the shown text, case-insensitive, not from the list: text TRUE gives
    // a checked entry.
    popupEncrypt_->setChecked(item && item->text(1).toUpper() == "TRUE");
}

void TBatchForm::batchClicked() {
    // An empty string means the list passed its check; any text is shown as an error and the
    // dialog stays open.
    const std::string refusal = list.checkBatch();
    if (!refusal.empty()) {
        messages_.show(platform::MessageKind::Error, refusal, platform::MessageButtons::Ok);
        return;
    }
    accept();
}

}  // namespace vel::app
