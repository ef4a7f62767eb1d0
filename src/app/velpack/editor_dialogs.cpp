/*
 * Implements the structure editor's dialog interface with Qt windows. Each ask or choose method
 * fills a window with the caller's values and runs it modally. It returns the edited values, or
 * nullopt when the user cancels. The text and comment windows are built once and reused on every
 * call. The pair, element and file-removal windows are built on the stack per call and vanish when
 * the call returns. Only the text window keeps its placement in the settings store.
 */
#include "app/velpack/editor_dialogs.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "app/common/help_topics.h"
#include "app/common/qt_text.h"

namespace vel::app {

namespace {

// Ok is the default button, so Enter accepts. Only Cancel is wired here: each caller connects
// accepted itself, which lets askPair refuse a blank name before closing.
QDialogButtonBox* okCancel(QDialog* dialog) {
    auto* buttons = new QDialogButtonBox(dialog);
    QPushButton* ok = buttons->addButton("&Ok", QDialogButtonBox::AcceptRole);
    buttons->addButton("&Cancel", QDialogButtonBox::RejectRole);
    ok->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

}  // namespace

// Builds the window once; ask refills it on each call. Ok goes straight to accept because blank
// text is allowed.
TTextForm::TTextForm(QWidget* parent, platform::SettingsStore& settings)
    : QDialog(parent), settings_(settings) {
    setObjectName("TTextForm");
    setWindowTitle("Enter Text Form");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(" Text data (this can be blank):", this));
    text_ = new QPlainTextEdit(this);
    text_->setObjectName("text");
    text_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    layout->addWidget(text_);
    QDialogButtonBox* buttons = okCancel(this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
}

// With SaveTextWinPos set to 1 the saved rectangle is used, each side at least 150 pixels, so a
// saved width of 90 becomes 150. Otherwise the window is 400 by 300, centred on the primary
// screen's free area. The final geometry is written back whether the user accepted or not.
std::optional<std::string> TTextForm::ask(const std::string& text) {
    text_->setPlainText(toQString(text));
    if (settings_.readInt("SaveTextWinPos").value_or(0) == 1) {
        setGeometry(settings_.readInt("TextWinPosX").value_or(0),
                    settings_.readInt("TextWinPosY").value_or(0),
                    std::max(150, settings_.readInt("TextWinPosWidth").value_or(0)),
                    std::max(150, settings_.readInt("TextWinPosHeight").value_or(0)));
    } else {
        resize(400, 300);
        // Without a primary screen the window keeps the position Qt gave it.
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            move(screen->availableGeometry().center() - rect().center());
        }
    }
    text_->setFocus();
    const bool ok = exec() == QDialog::Accepted;
    const QRect g = geometry();
    settings_.writeInt("TextWinPosX", g.x());
    settings_.writeInt("TextWinPosY", g.y());
    settings_.writeInt("TextWinPosWidth", g.width());
    settings_.writeInt("TextWinPosHeight", g.height());
    if (!ok) {
        return std::nullopt;
    }
    return toStdString(text_->toPlainText());
}

// Both long-lived windows are parented to the main window, which deletes them. askComment finds
// the line edit by the object name "comment", so that name must stay as set here.
QtEditorDialogs::QtEditorDialogs(QWidget* parent, platform::SettingsStore& settings)
    : parent_(parent), text_(new TTextForm(parent, settings)), comment_(new QDialog(parent)) {
    comment_->setObjectName("TCommentForm");
    comment_->setWindowTitle("Enter Comment Form");
    auto* layout = new QVBoxLayout(comment_);
    layout->addWidget(new QLabel("Comment:", comment_));
    auto* line = new QLineEdit(comment_);
    line->setObjectName("comment");
    line->setMinimumWidth(360);
    layout->addWidget(line);
    QDialogButtonBox* buttons = okCancel(comment_);
    QObject::connect(buttons, &QDialogButtonBox::accepted, comment_, &QDialog::accept);
    layout->addWidget(buttons);
}

QtEditorDialogs::~QtEditorDialogs() = default;  // the dialogs belong to the window

std::optional<std::string> QtEditorDialogs::askText(const std::string& text) {
    return text_->ask(text);
}

// The line is refilled on every call, and its text is returned exactly as typed, not trimmed.
std::optional<std::string> QtEditorDialogs::askComment(const std::string& text) {
    auto* line = comment_->findChild<QLineEdit*>("comment");
    line->setText(toQString(text));
    line->setFocus();
    if (comment_->exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    return toStdString(line->text());
}

// Shared body of the processing-instruction and attribute windows. The name comes back trimmed and
// the value exactly as typed, so " a " as a name yields "a" but as a value stays " a ".
std::optional<std::pair<std::string, std::string>> QtEditorDialogs::askPair(
    const QString& caption, const QString& nameLabel, const QString& valueLabel,
    const QString& blankRefusal, const std::string& name, const std::string& value) {
    QDialog dialog(parent_);
    dialog.setWindowTitle(caption);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(nameLabel, &dialog));
    auto* nameEdit = new QLineEdit(toQString(name), &dialog);
    nameEdit->setObjectName("name");
    layout->addWidget(nameEdit);
    layout->addWidget(new QLabel(valueLabel, &dialog));
    auto* valueEdit = new QLineEdit(toQString(value), &dialog);
    valueEdit->setObjectName("value");
    valueEdit->setMinimumWidth(360);
    layout->addWidget(valueEdit);
    QDialogButtonBox* buttons = okCancel(&dialog);
    // Ok runs this check instead of accepting at once. A name of only spaces counts as blank: it
    // raises an error box and leaves the window open. The lambda captures locals by reference, and
    // exec keeps them alive while the window runs.
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
        if (nameEdit->text().trimmed().isEmpty()) {
            QMessageBox::critical(&dialog, QGuiApplication::applicationDisplayName(), blankRefusal);
            return;  // the dialog stays open
        }
        dialog.accept();
    });
    layout->addWidget(buttons);
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    return std::pair{toStdString(nameEdit->text().trimmed()), toStdString(valueEdit->text())};
}

std::optional<std::pair<std::string, std::string>> QtEditorDialogs::askProcessingInstruction(
    const std::string& target, const std::string& data) {
    return askPair("Processing Instruction Form",
                   "Processing instruction name (this cannot be blank):",
                   "Processing instruction value:", "Processing instruction name cannot be blank!",
                   target, data);
}

std::optional<std::pair<std::string, std::string>> QtEditorDialogs::askAttribute(
    const std::string& name, const std::string& value) {
    return askPair("Attribute Add/Modify Form", "Attribute name (this cannot be blank):",
                   "Attribute value:", "Attribute name cannot be blank!", name, value);
}

// Rows keep the given order and the first is preselected; a double-click accepts like Ok. With no
// rows there is no current item, so even Ok returns nullopt.
std::optional<std::string> QtEditorDialogs::chooseElement(const std::vector<std::string>& rows,
                                                          const std::string& prompt) {
    QDialog dialog(parent_);
    dialog.setObjectName("chooser");
    dialog.setWindowTitle("Select Element");
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(toQString(prompt), &dialog));
    auto* list = new QListWidget(&dialog);
    for (const std::string& row : rows) {
        list->addItem(toQString(row));
    }
    list->setCurrentRow(0);
    layout->addWidget(list);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
    layout->addWidget(buttons);
    if (dialog.exec() != QDialog::Accepted || !list->currentItem()) {
        return std::nullopt;
    }
    return toStdString(list->currentItem()->text());
}

// An empty name from the single-file chooser means cancel. Nothing chosen returns nullopt in both
// modes, never an empty vector.
std::optional<std::vector<std::filesystem::path>> QtEditorDialogs::chooseFiles(
    bool several, const std::filesystem::path& folder) {
    QStringList chosen;
    if (several) {
        chosen =
            QFileDialog::getOpenFileNames(parent_, "Add File(s)", fromPath(folder), "Any File (*)");
    } else {
        const QString one =
            QFileDialog::getOpenFileName(parent_, "Select File", fromPath(folder), "Any File (*)");
        if (!one.isEmpty()) {
            chosen << one;
        }
    }
    if (chosen.isEmpty()) {
        return std::nullopt;
    }
    std::vector<std::filesystem::path> paths;
    for (const QString& path : chosen) {
        paths.push_back(toPath(path));
    }
    return paths;
}

// Indices listed in checked start ticked; those past the end match no row. Ok returns the ticked
// rows' indices in ascending order. For rows a, b, c with checked {2}, ticking a too returns {0,
// 2}.
std::optional<std::vector<std::size_t>> QtEditorDialogs::chooseFilesToRemove(
    const std::vector<std::string>& rows, const std::vector<std::size_t>& checked) {
    QDialog dialog(parent_);
    dialog.setObjectName("Tremfilesdlg");
    dialog.setWindowTitle("Remove files from package");
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel("Files available for removal", &dialog));
    auto* list = new QListWidget(&dialog);
    list->setObjectName("files");
    for (std::size_t i = 0; i < rows.size(); ++i) {
        auto* item = new QListWidgetItem(toQString(rows[i]), list);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        const bool on = std::find(checked.begin(), checked.end(), i) != checked.end();
        item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    }
    list->setMinimumWidth(420);
    layout->addWidget(list);
    QDialogButtonBox* buttons = okCancel(&dialog);
    QPushButton* help = buttons->addButton("&Help", QDialogButtonBox::HelpRole);
    help->setObjectName("help");
    std::vector<std::size_t> picked;
    // The indices are read while the list still exists, into picked, which outlives the window and
    // is returned after exec.
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
        picked.clear();
        for (int i = 0; i < list->count(); ++i) {
            if (list->item(i)->checkState() == Qt::Checked) {
                picked.push_back(static_cast<std::size_t>(i));
            }
        }
        dialog.accept();  // the command checks the rows and may bring the dialog back
    });
    // showHelp is looked up by name at run time, so the parent must offer it as a slot or
    // invokable method taking an int. Otherwise the call fails and Help does nothing.
    QObject::connect(help, &QPushButton::clicked, &dialog, [&dialog] {
        if (auto* window = dialog.parentWidget()) {
            QMetaObject::invokeMethod(window, "showHelp", Q_ARG(int, help::kRemoveFiles));
        }
    });
    layout->addWidget(buttons);
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    return picked;
}

}  // namespace vel::app
