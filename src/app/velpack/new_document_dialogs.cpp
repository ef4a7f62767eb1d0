/*
 * Builds the Create New File dialog: a file-type choice (three kinds for the VEO variant, two
 * otherwise), a template-type choice that only the VEO variant has, and a template path with
 * browse button and set-as-default box. The packaging functions decide which types use the
 * template field and whether the entered template is acceptable; the dialog enables controls to
 * match and refuses OK with an error. After the dialog is accepted, callers read the choice,
 * template type, path and default flag through the getters.
 */
#include "app/velpack/new_document_dialogs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <filesystem>

namespace vel::app {
namespace {

// Converts with QString::fromStdString, which reads the text as UTF-8.
QString q(const std::string& s) {
    return QString::fromStdString(s);
}

}  // namespace

TNewDocumentDialog::TNewDocumentDialog(QWidget* parent, bool veo, platform::UserMessages& messages,
                                       platform::FileChooser& files,
                                       const std::string& defaultTemplate)
    : QDialog(parent), veo_(veo), messages_(messages), files_(files) {
    setObjectName(veo ? "Tnewvers" : "Tnewxmlp");
    setWindowTitle("Create New File");
    auto* outer = new QVBoxLayout(this);
    auto* options = new QGroupBox(" New File Creation Options ", this);
    outer->addWidget(options);
    auto* optionsLayout = new QVBoxLayout(options);
    auto* row = new QHBoxLayout;
    optionsLayout->addLayout(row);

    auto* typeBox = new QGroupBox(" New File Type ", options);
    typeBox->setObjectName("rgType");
    auto* typeLayout = new QVBoxLayout(typeBox);
    rgType_ = new QButtonGroup(this);
    const QStringList types =
        veo ? QStringList{"Create Package (VEO Record)", "Create Template", "Create VEO File"}
            : QStringList{"Create Package", "Create Template"};
    // Button ids are list indices, and typeChosen and okClicked cast them to NewVeoChoice or
    // NewNativeChoice, so the label order must match those enums.
    for (int i = 0; i < types.size(); ++i) {
        auto* button = new QRadioButton(types[i], typeBox);
        button->setObjectName(QString("rgType%1").arg(i));
        rgType_->addButton(button, i);
        typeLayout->addWidget(button, 0, Qt::AlignLeft);
    }
    // The first type is checked at the start, so choice() always has a button to report.
    rgType_->button(0)->setChecked(true);
    row->addWidget(typeBox);

    // Without the VEO variant templateType_ stays null, and fileTemplate reports false.
    if (veo) {
        templateTypeBox_ = new QGroupBox(" Template Type ", options);
        templateTypeBox_->setObjectName("RadioGroup1");
        auto* layout = new QVBoxLayout(templateTypeBox_);
        templateType_ = new QButtonGroup(this);
        int id = 0;
        for (const char* name : {"Record", "File"}) {
            auto* button = new QRadioButton(name, templateTypeBox_);
            button->setObjectName(QString("RadioGroup1%1").arg(id));
            templateType_->addButton(button, id++);
            layout->addWidget(button, 0, Qt::AlignLeft);
        }
        templateType_->button(0)->setChecked(true);
        // Starts disabled; typeChosen enables it only for types that do not use the template
        // field.
        templateTypeBox_->setEnabled(false);
        row->addWidget(templateTypeBox_);
    }

    auto* templateBox = new QGroupBox(" Template File ", options);
    auto* templateLayout = new QVBoxLayout(templateBox);
    auto* fieldRow = new QHBoxLayout;
    TemplateFileEdit_ = new QLineEdit(q(defaultTemplate), templateBox);
    TemplateFileEdit_->setObjectName("TemplateFileEdit");
    TemplateFileEdit_->setAccessibleName("Template file");
    // Wide enough for a template path under the program folder, shown from its start.
    TemplateFileEdit_->setMinimumWidth(TemplateFileEdit_->fontMetrics().averageCharWidth() * 56);
    TemplateFileEdit_->setCursorPosition(0);
    TemplateFileEdit_->setToolTip(TemplateFileEdit_->text());
    // The tooltip follows the text, so a path too long for the field can still be read in full.
    connect(TemplateFileEdit_, &QLineEdit::textChanged, TemplateFileEdit_, &QLineEdit::setToolTip);
    btnseltmplt_ = new QPushButton("...", templateBox);
    btnseltmplt_->setObjectName("btnseltmplt");
    btnseltmplt_->setToolTip("Select the template file");
    btnseltmplt_->setAccessibleName("Select the template file");
    fieldRow->addWidget(TemplateFileEdit_);
    fieldRow->addWidget(btnseltmplt_);
    templateLayout->addLayout(fieldRow);
    cbSetAsDef_ = new QCheckBox("Set as default template file", templateBox);
    cbSetAsDef_->setObjectName("cbSetAsDef");
    templateLayout->addWidget(cbSetAsDef_, 0, Qt::AlignLeft);
    optionsLayout->addWidget(templateBox);

    auto* buttons = new QDialogButtonBox(this);
    auto* ok = buttons->addButton("&Ok", QDialogButtonBox::AcceptRole);
    ok->setObjectName("Button2");
    ok->setDefault(true);
    auto* cancel = buttons->addButton("&Cancel", QDialogButtonBox::RejectRole);
    cancel->setObjectName("CancelButton");
    QPushButton* help = buttons->addButton("&Help", QDialogButtonBox::HelpRole);
    help->setObjectName("HelpButton");
    connect(help, &QPushButton::clicked, this, [this] {
        // showHelp is an optional callback; when it is unset, Help does nothing.
        if (showHelp) {
            showHelp();
        }
    });
    outer->addWidget(buttons);

    connect(rgType_, &QButtonGroup::idClicked, this, [this] { typeChosen(); });
    connect(btnseltmplt_, &QPushButton::clicked, this, [this] { browse(); });
    // OK is not tied to the button box's accept; only okClicked accepts, after the template check
    // passes.
    connect(ok, &QPushButton::clicked, this, [this] { okClicked(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The dialog keeps the size its layout needs and cannot be resized.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

int TNewDocumentDialog::choice() const {
    return rgType_->checkedId();
}

bool TNewDocumentDialog::fileTemplate() const {
    // Id 1 is the "File" template type.
    return templateType_ && templateType_->checkedId() == 1;
}

std::string TNewDocumentDialog::templatePath() const {
    // Surrounding spaces are trimmed from the path given to callers and to browse.
    return TemplateFileEdit_->text().trimmed().toStdString();
}

bool TNewDocumentDialog::setAsDefault() const {
    return cbSetAsDef_->isChecked();
}

void TNewDocumentDialog::typeChosen() {
    const bool field =
        veo_
            ? packaging::NewTemplateFieldEnabled(static_cast<packaging::NewVeoChoice>(choice()))
            : packaging::NewTemplateFieldEnabled(static_cast<packaging::NewNativeChoice>(choice()));
    TemplateFileEdit_->setEnabled(field);
    btnseltmplt_->setEnabled(field);
    cbSetAsDef_->setEnabled(field);
    QPalette palette = TemplateFileEdit_->palette();
    // A disabled field takes the button colour as its background, so it looks inactive under any
    // style.
    palette.setColor(QPalette::Base,
                     field ? QPalette().color(QPalette::Base) : QPalette().color(QPalette::Button));
    TemplateFileEdit_->setPalette(palette);
    // The template-type box is enabled exactly when the template field is disabled.
    if (templateTypeBox_)
        templateTypeBox_->setEnabled(!field);
}

void TNewDocumentDialog::browse() {
    const std::filesystem::path current = std::filesystem::path(templatePath());
    // The filter uses pipe-separated description and pattern pairs; the chooser starts from the
    // path in the field.
    const auto chosen = files_.chooseOpenFile(
        "Select Template File",
        "XML Template Files (*.xmlt)|*.xmlt|XML Files (*.xml)|*.xml|All Files (*.*)|*.*", current);
    // No path comes back when the user cancels, and the field is then left unchanged.
    if (chosen)
        TemplateFileEdit_->setText(QString::fromStdString(chosen->string()));
}

void TNewDocumentDialog::okClicked() {
    // The check receives the field's text as typed, untrimmed.
    const std::string field = TemplateFileEdit_->text().toStdString();
    const std::string refusal =
        veo_ ? packaging::CheckNewVeoTemplate(static_cast<packaging::NewVeoChoice>(choice()), field)
             : packaging::CheckNewNativeTemplate(static_cast<packaging::NewNativeChoice>(choice()),
                                                 field);
    // An empty refusal means the template is accepted; any other text is shown as an error, focus
    // goes to the field and the dialog stays open.
    if (!refusal.empty()) {
        messages_.show(platform::MessageKind::Error, refusal, platform::MessageButtons::Ok);
        TemplateFileEdit_->setFocus();
        return;
    }
    accept();
}

}  // namespace vel::app
