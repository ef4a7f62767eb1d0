#include "app/velpack/batch_window.h"

#include "app/common/guarded.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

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
    ListView1_->setHeaderLabels({"File Names", "Encrypt"});
    ListView1_->setRootIsDecorated(false);
    ListView1_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ListView1_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    ListView1_->header()->setStretchLastSection(false);
    ListView1_->setColumnWidth(1, 70);
    ListView1_->setContextMenuPolicy(Qt::CustomContextMenu);
    groupLayout->addWidget(ListView1_);
    outer->addWidget(group);

    auto* fileBar = new QHBoxLayout;
    auto* add = new QPushButton("Files", this);
    add->setObjectName("AddFiles");
    add->setToolTip("Add files to list");
    remove_ = new QPushButton("Files", this);
    remove_->setObjectName("RemoveFiles");
    remove_->setToolTip("Remove selected files from list");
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

    auto* bottom = new QHBoxLayout;
    auto* password = new QPushButton("&Password...", this);
    password->setObjectName("btnPassword");
    password->setToolTip("Password protect compressed files");
    auto* encryption = new QToolButton(this);
    encryption->setObjectName("btnEncryption");
    encryption->setText("&Encryption");
    encryption->setToolTip("Encrypt Package");
    encryption->setPopupMode(QToolButton::MenuButtonPopup);
    auto* encryptionMenu = new QMenu(encryption);
    encryptionMenu->addAction("Encrypt All", this, [this] {
        list.encryptAll();
        refresh();
    });
    encryptionMenu->addAction("Encrypt None", this, [this] {
        list.encryptNone();
        refresh();
    });
    encryption->setMenu(encryptionMenu);
    auto* compressAll = new QPushButton("Compress &All", this);
    compressAll->setObjectName("btnCompressAll");
    auto* compressNone = new QPushButton("Compress &None", this);
    compressNone->setObjectName("btnCompressNone");
    auto* batch = new QPushButton("Batch", this);
    batch->setObjectName("btnBatch");
    batch->setToolTip("Run the batch process");
    auto* exit = new QPushButton("Exit", this);
    exit->setObjectName("btnExit");
    auto* help = new QPushButton("Help", this);
    help->setEnabled(false);
    for (QWidget* w : std::initializer_list<QWidget*>{password, encryption, compressAll,
                                                      compressNone, batch, exit, help}) {
        bottom->addWidget(w);
    }
    outer->addLayout(bottom);
    needFiles_ = {password, encryption, compressAll, compressNone, batch, checkFirst};

    popup_ = new QMenu(this);
    popup_->setObjectName("BatchPopup");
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
        std::vector<std::size_t> selected;
        for (QTreeWidgetItem* item : ListView1_->selectedItems()) {
            selected.push_back(static_cast<std::size_t>(ListView1_->indexOfTopLevelItem(item)));
        }
        list.remove(selected);
        refresh();
    });
    connect(password, &QPushButton::clicked, this, [this] {
        if (const auto typed = askPassword_(list.password)) {
            list.password = *typed;
        }
        refresh();
    });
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
    connect(exit, &QPushButton::clicked, this, &QDialog::reject);
    connect(popup_, &QMenu::aboutToShow, this, [this] { popupAboutToShow(); });
    connect(popupEncrypt_, &QAction::triggered, this, [this] {
        if (QTreeWidgetItem* item = ListView1_->currentItem()) {
            list.toggleEncrypt(static_cast<std::size_t>(ListView1_->indexOfTopLevelItem(item)));
            refresh();
        }
    });
    connect(ListView1_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { popup_->popup(ListView1_->viewport()->mapToGlobal(at)); });
    connect(ListView1_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int) {
        if (!filling_) {
            list.rows.at(static_cast<std::size_t>(ListView1_->indexOfTopLevelItem(item))).compress =
                item->checkState(0) == Qt::Checked;
        }
    });
    connect(ListView1_, &QTreeWidget::itemSelectionChanged, this, [this] { updateButtons(); });
    refresh();
}

bool TBatchForm::overwrite() const {
    return overwrite_->isChecked();
}
bool TBatchForm::stopOnError() const {
    return stopOnError_->isChecked();
}

void TBatchForm::refresh() {
    filling_ = true;
    const int current =
        ListView1_->currentItem() ? ListView1_->indexOfTopLevelItem(ListView1_->currentItem()) : -1;
    ListView1_->clear();
    for (const packaging::BatchFile& row : list.rows) {
        auto* item = new QTreeWidgetItem(ListView1_);
        item->setText(0, QString::fromStdString(row.path.string()));
        item->setText(1, row.encrypt ? "TRUE" : "FALSE");
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, row.compress ? Qt::Checked : Qt::Unchecked);
    }
    if (current >= 0 && current < ListView1_->topLevelItemCount()) {
        ListView1_->setCurrentItem(ListView1_->topLevelItem(current));
    }
    ListView1_->headerItem()->setText(0, QString::fromStdString(list.firstColumnCaption()));
    sheetLabel_->setText(sheet ? QString::fromStdString(sheet->filename().string()) : QString());
    filling_ = false;
    updateButtons();
}

void TBatchForm::updateButtons() {
    for (QWidget* w : needFiles_) {
        w->setEnabled(!list.rows.empty());
    }
    remove_->setEnabled(!ListView1_->selectedItems().isEmpty());
}

void TBatchForm::popupAboutToShow() {
    QTreeWidgetItem* item = ListView1_->currentItem();
    popupEncrypt_->setEnabled(item != nullptr);
    popupEncrypt_->setChecked(item && item->text(1).toUpper() == "TRUE");
}

void TBatchForm::batchClicked() {
    const std::string refusal = list.checkBatch();
    if (!refusal.empty()) {
        messages_.show(platform::MessageKind::Error, refusal, platform::MessageButtons::Ok);
        return;
    }
    accept();
}

}  // namespace vel::app
