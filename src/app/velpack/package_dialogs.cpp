/*
 * Qt dialogs over the packaging models: a password entry, the build options and the extract
 * options. Each window is built over a model owned by the caller, fills its widgets from that
 * model and writes the user's choices back into it. `accept` asks the model for a refusal text; an
 * empty text closes the dialog, and any other text is shown in an error box while the dialog stays
 * open. `QtExtractionPassword`, `QtBuildOptions` and `QtExtractOptions` run these windows modally,
 * and report a cancel as `nullopt` or `false`. The build window keeps widgets and model in step
 * through `showModel` and `takeChecks`, while the extract window reads its widgets only in
 * `accept`.
 */
#include "app/velpack/package_dialogs.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/common/help_topics.h"
#include "app/common/icons.h"
#include "app/common/qt_dialogs.h"
#include "app/common/qt_text.h"

namespace fs = std::filesystem;

namespace vel::app {

namespace {

// Makes a push button owned by `parent`, so Qt deletes it with the dialog. A null `hint` leaves
// the button without a tooltip.
QPushButton* button(const char* caption, const char* hint, QWidget* parent) {
    auto* b = new QPushButton(QString::fromUtf8(caption), parent);
    if (hint != nullptr) {
        b->setToolTip(QString::fromUtf8(hint));
    }
    return b;
}

}  // namespace

// In extraction mode the confirm label and field are hidden, so only one entry is asked for. The
// initial text of both fields comes from a `PasswordModel` built over `current`.
PasswordWindow::PasswordWindow(QWidget* parent, const std::string& current, bool extractionMode,
                               fs::path helpFolder)
    : QDialog(parent), extractionMode_(extractionMode) {
    setWindowTitle(QStringLiteral("Password"));
    auto* layout = new QVBoxLayout(this);
    auto* enterLabel = new QLabel(QStringLiteral("&Enter Password"), this);
    enter_ = new QLineEdit(this);
    auto* confirmLabel = new QLabel(QStringLiteral("Con&firm Password"), this);
    confirm_ = new QLineEdit(this);
    enterLabel->setBuddy(enter_);
    confirmLabel->setBuddy(confirm_);
    mask_ = new QCheckBox(QStringLiteral("&Mask password"), this);
    mask_->setChecked(true);
    // The length cap is taken from the model, so typed text cannot grow past what the model
    // accepts. Both fields start masked, which matches the mask box being checked.
    for (QLineEdit* field : {enter_, confirm_}) {
        field->setMaxLength(static_cast<int>(packaging::PasswordModel::kMaxLength));
        field->setEchoMode(QLineEdit::Password);
    }
    packaging::PasswordModel model(current, extractionMode);
    enter_->setText(toQString(model.enter()));
    confirm_->setText(toQString(model.confirm()));
    // One toggle switches the echo mode of both fields together, so they never show differently.
    connect(mask_, &QCheckBox::toggled, this, [this](bool masked) {
        for (QLineEdit* field : {enter_, confirm_}) {
            field->setEchoMode(masked ? QLineEdit::Password : QLineEdit::Normal);
        }
    });
    confirmLabel->setVisible(!extractionMode);
    confirm_->setVisible(!extractionMode);
    for (QWidget* w :
         std::initializer_list<QWidget*>{enterLabel, enter_, confirmLabel, confirm_, mask_}) {
        layout->addWidget(w);
    }
    auto* buttons = new QHBoxLayout;
    QPushButton* ok = button("&OK", nullptr, this);
    ok->setDefault(true);
    QPushButton* cancel = button("&Cancel", nullptr, this);
    QPushButton* help = button("&Help", nullptr, this);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addWidget(help);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // `helpFolder` is captured by value because the constructor parameter is gone by the time Help
    // is clicked.
    connect(help, &QPushButton::clicked, this,
            [this, helpFolder] { showHelpTopic(this, helpFolder, help::kPassword); });
}

// Returns only the enter field. The confirm field was already checked against it in `accept`.
std::string PasswordWindow::password() const {
    return toStdString(enter_->text());
}

// A fresh model with no current password is fed both fields. `ok()` returns an empty string when
// they are acceptable.
void PasswordWindow::accept() {
    packaging::PasswordModel model({}, extractionMode_);
    model.setEnter(toStdString(enter_->text()));
    model.setConfirm(toStdString(confirm_->text()));
    const std::string refusal = model.ok();
    // On refusal only the confirm field is cleared, so the user retypes the confirmation against
    // the kept entry. `return` skips `QDialog::accept`, so the dialog stays open.
    if (!refusal.empty()) {
        QtMessages(this).show(platform::MessageKind::Error, refusal, platform::MessageButtons::Ok);
        confirm_->clear();
        return;
    }
    QDialog::accept();
}

// Clearing both fields means a `password()` call after a cancel cannot return what was typed.
void PasswordWindow::reject() {
    enter_->clear();
    confirm_->clear();
    QDialog::reject();
}

// Runs the window modally in extraction mode with no current password. A cancel gives `nullopt`;
// otherwise it gives the entered text.
std::optional<std::string> QtExtractionPassword::askExtractionPassword() {
    PasswordWindow dialog(parent_, {}, true, helpFolder_);
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    return dialog.password();
}

// The model is held by reference, so each button below edits the caller's model at once. Changes
// made before a cancel therefore stay in it. Widgets are copied into the model by `takeChecks` and
// redrawn from it by `showModel`.
BuildOptionsWindow::BuildOptionsWindow(QWidget* parent, packaging::BuildOptionsModel& model,
                                       fs::path helpFolder)
    : QDialog(parent), model_(model), helpFolder_(std::move(helpFolder)) {
    setWindowTitle(QStringLiteral("Build Package"));
    auto* layout = new QVBoxLayout(this);

    auto* nameRow = new QHBoxLayout;
    auto* nameLabel = new QLabel(QStringLiteral("&File Name"), this);
    fileName_ = new QLineEdit(this);
    nameLabel->setBuddy(fileName_);
    auto* browse = new QToolButton(this);
    browse->setText(QStringLiteral("..."));
    browse->setIcon(themedIcon(QStringLiteral("document-save-as")));
    browse->setToolTip(QStringLiteral("Change file name of package"));
    browse->setAccessibleName(QStringLiteral("Change file name of package"));
    nameRow->addWidget(nameLabel);
    nameRow->addWidget(fileName_, 1);
    nameRow->addWidget(browse);
    layout->addLayout(nameRow);

    refresh_ = new QCheckBox(
        QStringLiteral("&Refresh Files in Package (Requires access to the original files)"), this);
    layout->addWidget(refresh_);

    auto* group = new QGroupBox(QStringLiteral(" Packaged File Compression Options "), this);
    auto* groupLayout = new QVBoxLayout(group);
    list_ = new QTreeWidget(group);
    list_->setRootIsDecorated(false);
    list_->setColumnCount(2);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A custom context menu policy makes Qt emit `customContextMenuRequested`, which is connected
    // below to pop up `rowMenu_` at the click point.
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    list_->setAccessibleName(QStringLiteral("Packaged File Compression Options"));
    showPathColumn(list_);
    groupLayout->addWidget(list_);
    layout->addWidget(group);

    auto* buttons = new QHBoxLayout;
    QPushButton* password = button("&Password...", "Password protect compressed files", this);
    QPushButton* all = button("Compress &All", "Select all files for compression", this);
    QPushButton* none = button("Compress &None", "Select no files for compression", this);
    auto* encryption = new QToolButton(this);
    encryption->setText(QStringLiteral("&Encryption"));
    encryption->setIcon(themedIcon(QStringLiteral("document-encrypt")));
    encryption->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    encryption->setToolTip(QStringLiteral("Encrypt Packages"));
    encryption->setPopupMode(QToolButton::MenuButtonPopup);
    auto* encryptionMenu = new QMenu(encryption);
    QAction* menuEncryptAll = encryptionMenu->addAction(QStringLiteral("Encrypt All"));
    QAction* menuEncryptNone = encryptionMenu->addAction(QStringLiteral("Encrypt None"));
    encryption->setMenu(encryptionMenu);
    build_ = button("&Build", "Build package with selected options", this);
    build_->setDefault(true);
    QPushButton* cancel = button("&Cancel", "Cancel package build", this);
    QPushButton* help = button("&Help", "Help with package build", this);
    password->setIcon(themedIcon(QStringLiteral("dialog-password")));
    all->setIcon(themedIcon(QStringLiteral("archive-insert")));
    none->setIcon(themedIcon(QStringLiteral("archive-remove")));
    for (QWidget* w :
         std::initializer_list<QWidget*>{password, all, none, encryption, build_, cancel, help}) {
        buttons->addWidget(w);
    }
    layout->addLayout(buttons);

    rowMenu_ = new QMenu(this);
    QAction* encrypt = rowMenu_->addAction(QStringLiteral("Encrypt"));
    encrypt->setCheckable(true);
    encrypt->setToolTip(QStringLiteral("Encrypt selected file"));
    QAction* encryptAll = rowMenu_->addAction(QStringLiteral("Encrypt All"));
    QAction* encryptNone = rowMenu_->addAction(QStringLiteral("Encrypt None"));
    QAction* compressAll = rowMenu_->addAction(QStringLiteral("Compress all"));
    QAction* compressNone = rowMenu_->addAction(QStringLiteral("Compress none"));

    // Wraps a model change in three steps: `takeChecks` first stores the typed file name and the
    // compress ticks, then the change runs, then `showModel` redraws. Without the first step, the
    // redraw would overwrite the user's unstored ticks with stale model values.
    const auto act = [this](auto change) {
        return [this, change] {
            takeChecks();
            change();
            showModel();
        };
    };
    connect(all, &QPushButton::clicked, this, act([this] { model_.compressAllButton(); }));
    connect(none, &QPushButton::clicked, this, act([this] { model_.compressNoneButton(); }));
    // Clicking the main part of the tool button encrypts all rows; its arrow opens the menu with
    // both choices.
    connect(encryption, &QToolButton::clicked, this, act([this] { model_.encryptAll(); }));
    connect(menuEncryptAll, &QAction::triggered, this, act([this] { model_.encryptAll(); }));
    connect(menuEncryptNone, &QAction::triggered, this, act([this] { model_.encryptNone(); }));
    connect(encryptAll, &QAction::triggered, this, act([this] { model_.encryptAll(); }));
    connect(encryptNone, &QAction::triggered, this, act([this] { model_.encryptNone(); }));
    connect(compressAll, &QAction::triggered, this, act([this] { model_.compressAll(); }));
    connect(compressNone, &QAction::triggered, this, act([this] { model_.compressNone(); }));
    // Acts on the current item only, and does nothing when there is none.
    connect(encrypt, &QAction::triggered, this, [this] {
        if (QTreeWidgetItem* item = list_->currentItem()) {
            toggleEncrypt(list_->indexOfTopLevelItem(item));
        }
    });
    // The Encrypt entry is refreshed each time the menu opens. For example, with no current item,
    // `row` is -1, so `selected` is `nullopt`. The model then decides whether the entry is
    // enabled, and the entry is shown unchecked. The range check guards `popupEncryptChecked`
    // against a row past `model_.rows`.
    connect(rowMenu_, &QMenu::aboutToShow, this, [this, encrypt] {
        const int row =
            list_->currentItem() ? list_->indexOfTopLevelItem(list_->currentItem()) : -1;
        const std::optional<std::size_t> selected =
            row < 0 ? std::nullopt : std::optional<std::size_t>(row);
        encrypt->setEnabled(model_.popupEncryptEnabled(selected));
        encrypt->setChecked(selected && *selected < model_.rows.size() &&
                            model_.popupEncryptChecked(*selected));
    });
    connect(list_, &QTreeWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { rowMenu_->popup(list_->viewport()->mapToGlobal(at)); });
    connect(list_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int) {
        toggleEncrypt(list_->indexOfTopLevelItem(item));
    });
    // `itemChanged` also fires while `showModel` rewrites items. The `showing_` flag keeps
    // `takeChecks` from reading half-updated rows back into the model.
    connect(list_, &QTreeWidget::itemChanged, this, [this] {
        if (!showing_) {
            takeChecks();
        }
    });
    // `showModel` blocks this box's signals when it sets it, so this lambda runs only on user
    // toggles and does not re-enter itself.
    connect(refresh_, &QCheckBox::toggled, this, [this](bool on) {
        takeChecks();
        model_.refresh = on;
        showModel();
    });
    // A cancelled password dialog keeps the old password. The redraw runs in both cases.
    connect(password, &QPushButton::clicked, this, [this] {
        const std::optional<std::string> typed = askPassword(model_.password);
        if (typed) {
            model_.password = *typed;
        }
        showModel();
    });
    // The file dialog starts from the name currently typed. The model's `choosePackageFile`
    // decides what is stored, and `showModel` shows that result.
    connect(browse, &QToolButton::clicked, this, [this] {
        if (const auto chosen = chooseFile(toPath(fileName_->text()))) {
            model_.choosePackageFile(*chosen);
            showModel();
        }
    });
    connect(build_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(help, &QPushButton::clicked, this,
            [this] { showHelpTopic(this, helpFolder_, help::kBuildPackage); });

    // `askPassword` and `chooseFile` are `std::function` members. The lambdas connected above call
    // whatever they hold at click time, so these assignments take effect before any click can
    // happen.
    askPassword = [this](const std::string& current) -> std::optional<std::string> {
        PasswordWindow dialog(this, current, false, helpFolder_);
        if (dialog.exec() != QDialog::Accepted) {
            return std::nullopt;
        }
        return dialog.password();
    };
    chooseFile = [this](const fs::path& start) -> std::optional<fs::path> {
        QFileDialog dialog(this, QString(), fromPath(start),
                           QStringLiteral("Metadata Packages (*.xmlp)"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        // Gives `nullopt` when the dialog is cancelled or returns no file. Otherwise the first
        // selected file is used.
        if (execFileDialog(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
            return std::nullopt;
        }
        return toPath(dialog.selectedFiles().constFirst());
    };
    // This first call creates every list item from the model.
    showModel();
    sizeForText(this, 110, 24);
}

// Copies the model into the widgets. Existing items are reused, surplus items are deleted from the
// end, and missing ones are appended as checkable items. For example, with 5 items and 3 model
// rows, items 4 and 3 are deleted and items 0 to 2 are rewritten.
void BuildOptionsWindow::showModel() {
    showing_ = true;
    fileName_->setText(toQString(model_.packageFileName));
    {
        // Setting the box would otherwise emit `toggled`, whose handler calls `takeChecks` and
        // `showModel` while this call is still running.
        const QSignalBlocker quiet(refresh_);
        refresh_->setChecked(model_.refresh);
    }
    list_->setHeaderLabels(
        {toQString(model_.firstColumnCaption() + " "), QStringLiteral("Encrypt")});
    while (list_->topLevelItemCount() > static_cast<int>(model_.rows.size())) {
        delete list_->takeTopLevelItem(list_->topLevelItemCount() - 1);
    }
    for (std::size_t i = 0; i < model_.rows.size(); ++i) {
        QTreeWidgetItem* item = list_->topLevelItem(static_cast<int>(i));
        if (item == nullptr) {
            item = new QTreeWidgetItem(list_);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        }
        const packaging::BuildRow& row = model_.rows[i];
        item->setText(0, toQString(row.caption));
        item->setToolTip(0, item->text(0));
        item->setText(1, row.encrypt ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
        item->setCheckState(0, row.compress ? Qt::Checked : Qt::Unchecked);
        // Rows the model reports as cut are drawn in the disabled text colour, but they stay
        // enabled and checkable.
        const QBrush brush = model_.isCut(i) ? palette().brush(QPalette::Disabled, QPalette::Text)
                                             : palette().brush(QPalette::Active, QPalette::Text);
        item->setForeground(0, brush);
        item->setForeground(1, brush);
    }
    showing_ = false;
}

// List item i stands for `model_.rows[i]`, and a missing item leaves its row untouched. Only the
// compress tick is read back, because encryption changes only through the model.
void BuildOptionsWindow::takeChecks() {
    model_.packageFileName = toStdString(fileName_->text());
    for (std::size_t i = 0; i < model_.rows.size(); ++i) {
        if (QTreeWidgetItem* item = list_->topLevelItem(static_cast<int>(i))) {
            model_.rows[i].compress = item->checkState(0) == Qt::Checked;
        }
    }
}

// -1, which `indexOfTopLevelItem` gives for an unknown item, is ignored. The model returns refusal
// text instead of toggling, and the redraw runs either way so the list matches the model.
void BuildOptionsWindow::toggleEncrypt(int row) {
    if (row < 0) {
        return;
    }
    takeChecks();
    const std::string refusal = model_.toggleEncrypt(static_cast<std::size_t>(row));
    if (!refusal.empty()) {
        error(refusal);
    }
    showModel();
}

void BuildOptionsWindow::error(const std::string& text) {
    QtMessages(this).show(platform::MessageKind::Error, text, platform::MessageButtons::Ok);
}

// `checkBuild` is given a file test. The `error_code` overload makes a missing or unreadable path
// count as false instead of throwing. On refusal the dialog stays open.
void BuildOptionsWindow::accept() {
    takeChecks();
    const std::string refusal = model_.checkBuild([](const std::string& path) {
        std::error_code ec;
        return fs::is_regular_file(path, ec);
    });
    if (!refusal.empty()) {
        error(refusal);
        return;
    }
    QDialog::accept();
}

// True only when Build is accepted. The model has been edited in place in either case.
bool QtBuildOptions::run(packaging::BuildOptionsModel& model) {
    BuildOptionsWindow window(parent_, model, helpFolder_);
    return window.exec() == QDialog::Accepted;
}

// Unlike the build window, the widgets here are filled once from the model, and read back only in
// `accept`.
ExtractOptionsWindow::ExtractOptionsWindow(QWidget* parent, packaging::ExtractOptionsModel& model,
                                           fs::path programFolder, fs::path helpFolder)
    : QDialog(parent), model_(model), programFolder_(std::move(programFolder)) {
    setWindowTitle(QStringLiteral("Select which files to extract from package"));
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox(QStringLiteral(" Selected filenames will be extracted "), this);
    auto* groupLayout = new QVBoxLayout(group);
    list_ = new QTreeWidget(group);
    list_->setRootIsDecorated(false);
    list_->setHeaderLabels({QStringLiteral("Files Available for Extract")});
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    list_->setAccessibleName(QStringLiteral("Files Available for Extract"));
    showPathColumn(list_);
    groupLayout->addWidget(list_);
    auto* selectButtons = new QHBoxLayout;
    QPushButton* all = button("Select &All", nullptr, group);
    QPushButton* none = button("Select &None", nullptr, group);
    selectButtons->addWidget(all);
    selectButtons->addWidget(none);
    groupLayout->addLayout(selectButtons);
    layout->addWidget(group);

    auto* folderGroup = new QGroupBox(QStringLiteral(" Extract Directory "), this);
    auto* folderLayout = new QHBoxLayout(folderGroup);
    folder_ = new QLineEdit(folderGroup);
    folder_->setAccessibleName(QStringLiteral("Extract Directory"));
    auto* browse = new QToolButton(folderGroup);
    browse->setText(QStringLiteral("..."));
    browse->setIcon(themedIcon(QStringLiteral("folder-open")));
    browse->setToolTip(QStringLiteral("Select a Folder"));
    browse->setAccessibleName(QStringLiteral("Select a Folder"));
    folderLayout->addWidget(folder_, 1);
    folderLayout->addWidget(browse);
    layout->addWidget(folderGroup);

    show_ = new QCheckBox(QStringLiteral("Show this dialog when extracting files."), this);
    save_ = new QCheckBox(QStringLiteral("Save directory as default."), this);
    folderNames_ = new QCheckBox(QStringLiteral("Use folder names when extracting."), this);
    open_ = new QCheckBox(QStringLiteral("Open in file editor on extract"), this);
    for (QCheckBox* box : {show_, save_, folderNames_, open_}) {
        layout->addWidget(box);
    }
    auto* buttons = new QHBoxLayout;
    QPushButton* ok = button("&Ok", nullptr, this);
    ok->setDefault(true);
    QPushButton* cancel = button("&Cancel", nullptr, this);
    QPushButton* help = button("&Help", nullptr, this);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addWidget(help);
    layout->addLayout(buttons);

    auto* menu = new QMenu(this);
    QAction* selectAll = menu->addAction(QStringLiteral("Select all"));
    QAction* unselectAll = menu->addAction(QStringLiteral("Un-Select all"));
    connect(all, &QPushButton::clicked, this, [this] { checkAll(true); });
    connect(none, &QPushButton::clicked, this, [this] { checkAll(false); });
    connect(selectAll, &QAction::triggered, this, [this] { checkAll(true); });
    connect(unselectAll, &QAction::triggered, this, [this] { checkAll(false); });
    connect(list_, &QTreeWidget::customContextMenuRequested, this,
            [this, menu](const QPoint& at) { menu->popup(list_->viewport()->mapToGlobal(at)); });
    connect(browse, &QToolButton::clicked, this, [this] {
        if (const auto chosen = chooseFolder(toPath(folder_->text()))) {
            folder_->setText(fromPath(*chosen));
        }
    });
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(help, &QPushButton::clicked, this,
            [this, helpFolder] { showHelpTopic(this, helpFolder, help::kExtractFiles); });
    // An empty string from the folder dialog means it was cancelled, which becomes `nullopt`.
    chooseFolder = [this](const fs::path& start) -> std::optional<fs::path> {
        const QString chosen = QFileDialog::getExistingDirectory(
            this, QStringLiteral("Select a Folder"), fromPath(start));
        if (chosen.isEmpty()) {
            return std::nullopt;
        }
        return toPath(chosen);
    };

    // `model_.checked` may be shorter than `model_.rows`; rows without an entry start unchecked.
    for (std::size_t i = 0; i < model_.rows.size(); ++i) {
        auto* item = new QTreeWidgetItem(list_, {toQString(model_.rows[i])});
        item->setToolTip(0, item->text(0));
        item->setIcon(0, fileIcon(item->text(0)));
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(
            0, i < model_.checked.size() && model_.checked[i] ? Qt::Checked : Qt::Unchecked);
    }
    folder_->setText(toQString(model_.folder));
    show_->setChecked(model_.showDialog);
    save_->setChecked(model_.saveAsDefault);
    folderNames_->setChecked(model_.useFolderNames);
    open_->setChecked(model_.openOnExtract);
    sizeForText(this, 90, 30);
}

// Setting every item's check state covers all rows, including those not shown on screen.
void ExtractOptionsWindow::checkAll(bool checked) {
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
        list_->topLevelItem(i)->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
    }
}

// `checked` is rebuilt with one entry per list item, in list order. The folder and flags are
// stored before `ok()` runs, so a refusal still leaves them written into the model.
void ExtractOptionsWindow::accept() {
    model_.checked.clear();
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
        model_.checked.push_back(list_->topLevelItem(i)->checkState(0) == Qt::Checked);
    }
    model_.folder = toStdString(folder_->text());
    model_.showDialog = show_->isChecked();
    model_.saveAsDefault = save_->isChecked();
    model_.useFolderNames = folderNames_->isChecked();
    // `ok()` gets the program folder and may rewrite `model_.folder`. The field is refreshed from
    // the model even when the attempt is refused.
    const std::string refusal = model_.ok(programFolder_);
    folder_->setText(toQString(model_.folder));
    if (!refusal.empty()) {
        QtMessages(this).show(platform::MessageKind::Error, refusal, platform::MessageButtons::Ok);
        return;
    }
    // This flag is stored only after the model accepts, so a refused attempt leaves its old value.
    model_.openOnExtract = open_->isChecked();
    QDialog::accept();
}

// Runs modally; the result is true only on OK, with the model filled by `accept`.
bool QtExtractOptions::run(packaging::ExtractOptionsModel& model) {
    ExtractOptionsWindow window(parent_, model, programFolder_, helpFolder_);
    return window.exec() == QDialog::Accepted;
}

}  // namespace vel::app
