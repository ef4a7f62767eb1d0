/*
 * Builds the VERS V3 export dialog from a request: a fixed form of target, two key rows, hash and
 * history event, plus a package-password field only when the request needs one and one field per
 * missing metadata name. accept refuses to close until the target, the first key and every
 * metadata field hold text. takeChoices then reads the fields into the core's choices and blanks
 * the password fields, and the destructor blanks them again in case takeChoices never ran.
 */
#include "app/velpack/v3_export_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/common/qt_text.h"
#include "engine/secrets.h"

namespace vel::app {

namespace {

// Overwrites what a password field held before it lets go of it.
void clearSecret(QLineEdit* field) {
    field->setText(QString(field->text().size(), QChar(' ')));
    field->clear();
}

}  // namespace

V3ExportWindow::V3ExportWindow(QWidget* parent, const packaging::V3ExportRequest& request,
                               platform::FileChooser& files)
    : QDialog(parent), files_(files) {
    setWindowTitle("Export VERS V3 Object");
    setObjectName("V3ExportWindow");
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    layout->addLayout(form);

    // With save true the button opens a save chooser for the object file, started at the field's
    // full path; otherwise an open chooser for a key, started in the folder of the field's path.
    const auto browseRow = [this](QLineEdit* field, const char* name, bool save) {
        auto* row = new QHBoxLayout;
        row->addWidget(field, 1);
        auto* browse = new QPushButton("Browse...", this);
        browse->setObjectName(QString(name) + "Browse");
        row->addWidget(browse);
        connect(browse, &QPushButton::clicked, this, [this, field, save] {
            const std::filesystem::path start = toPath(field->text());
            const auto chosen =
                save
                    ? files_.chooseSaveFile("VERS V3 Object", "VERS V3 objects (*.veo.zip)|*.zip",
                                            start)
                    : files_.chooseOpenFile("Signing Key", "PKCS#12 keys (*.p12;*.pfx)|*.p12;*.pfx",
                                            start.parent_path());
            // A cancelled chooser leaves the field as it was.
            if (chosen) {
                field->setText(fromPath(*chosen));
            }
        });
        return row;
    };

    target_ = new QLineEdit(fromPath(request.suggestedTarget), this);
    target_->setObjectName("target");
    // A row whose field sits in a layout gets its label's buddy by hand, for the mnemonic.
    const auto labelFor = [this](const QString& text, QLineEdit* field) {
        auto* label = new QLabel(text, this);
        label->setBuddy(field);
        return label;
    };
    form->addRow(labelFor("&Object file:", target_), browseRow(target_, "target", true));
    // Two key rows are always built, so keys_ has exactly two entries and accept can use front();
    // the second is optional and takeChoices skips it when its file is blank.
    for (int i = 0; i < 2; ++i) {
        KeyRow row{new QLineEdit(this), new QLineEdit(this)};
        const QString n = QString::number(i + 1);
        row.file->setObjectName("key" + n);
        row.password->setObjectName("keyPassword" + n);
        row.password->setEchoMode(QLineEdit::Password);
        form->addRow(labelFor(i == 0 ? "Signing &key:" : "&Second key (optional):", row.file),
                     browseRow(row.file, qPrintable("key" + n), false));
        form->addRow(i == 0 ? "Key &password:" : "Second key pass&word:", row.password);
        keys_.push_back(row);
    }
    hash_ = new QComboBox(this);
    hash_->setObjectName("hash");
    // Index 0 is SHA-512 and index 1 SHA-256; takeChoices maps them by index, so reordering these
    // items changes the hash chosen.
    hash_->addItems({"SHA-512", "SHA-256"});
    form->addRow("&Hash:", hash_);
    event_ = new QLineEdit(this);
    event_->setObjectName("event");
    event_->setPlaceholderText("Created by Velmora from the package");
    form->addRow("History &event:", event_);
    // Without this field packagePassword_ stays null, which the destructor and takeChoices check
    // before touching it.
    if (request.needsPassword) {
        packagePassword_ = new QLineEdit(this);
        packagePassword_->setObjectName("packagePassword");
        packagePassword_->setEchoMode(QLineEdit::Password);
        form->addRow("&Password of protected files:", packagePassword_);
    }
    // The pair keeps the metadata name for accept's message and for the choices, in the request's
    // order.
    for (const std::string& name : request.missingMetadata) {
        auto* field = new QLineEdit(this);
        field->setObjectName(QString("meta") + toQString(name));
        form->addRow(toQString(name + " (not in the package):"), field);
        metadata_.emplace_back(name, field);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText("&Export");
    buttons->button(QDialogButtonBox::Ok)->setObjectName("export");
    connect(buttons, &QDialogButtonBox::accepted, this, &V3ExportWindow::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // Width fixed at 560, height at what the rows need.
    resize(560, sizeHint().height());
}

V3ExportWindow::~V3ExportWindow() {
    for (const KeyRow& row : keys_) {
        clearSecret(row.password);
    }
    if (packagePassword_ != nullptr) {
        clearSecret(packagePassword_);
    }
}

// Only the first blank is reported, in the order target, first key, then metadata in request
// order; e.g. a blank target with blank metadata asks just for the object's file.
void V3ExportWindow::accept() {
    QString missing;
    if (target_->text().trimmed().isEmpty()) {
        missing = "the object's file";
    } else if (keys_.front().file->text().trimmed().isEmpty()) {
        missing = "a signing key";
    }
    for (const auto& [name, field] : metadata_) {
        if (missing.isEmpty() && field->text().trimmed().isEmpty()) {
            missing = toQString(name);
        }
    }
    if (!missing.isEmpty()) {
        QMessageBox::warning(this, windowTitle(), "Please give " + missing + ".");
        return;
    }
    QDialog::accept();
}

packaging::V3ExportChoices V3ExportWindow::takeChoices() {
    packaging::V3ExportChoices choices;
    choices.target = toPath(target_->text().trimmed());
    for (const KeyRow& row : keys_) {
        if (!row.file->text().trimmed().isEmpty()) {
            choices.keys.push_back(
                {toPath(row.file->text().trimmed()), toStdString(row.password->text())});
        }
        // Each password field is blanked, even in a row with no key file.
        clearSecret(row.password);
    }
    choices.hash =
        hash_->currentIndex() == 1 ? vers::V3HashAlgorithm::Sha256 : vers::V3HashAlgorithm::Sha512;
    choices.eventDescription = toStdString(event_->text().trimmed());
    if (packagePassword_ != nullptr) {
        choices.packagePassword = toStdString(packagePassword_->text());
        clearSecret(packagePassword_);
    }
    for (const auto& [name, field] : metadata_) {
        choices.metadata.emplace_back(name, toStdString(field->text().trimmed()));
    }
    return choices;
}

}  // namespace vel::app
