/*
 * Builds a three-tab Preferences dialog whose fields start from the values
 * platform::readPreferences returns for the store and program folder. Each field is made by line
 * or check with an object name. Path fields that are read-only change only through their chooser
 * buttons, which open file dialogs. On "&Ok", values() gathers every field into a PreferencesForm
 * that platform::writePreferences checks and writes, and the dialog closes only when that reports
 * Written. "&Help" asks the parent window to show the help topic matching the open tab.
 */
#include "app/velpack/preferences_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/common/help_topics.h"
#include "app/common/qt_text.h"
#include "app/velpack/icons.h"

namespace vel::app {

namespace {

// Puts a line and its chooser button side by side with no margins, so the pair lines up with the
// other rows of its group; the row has no parent until a layout takes it.
QWidget* withChooser(QLineEdit* box, QToolButton* chooser) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(box);
    layout->addWidget(chooser);
    return row;
}

// Each chooser shows "..." and carries an object name so it can be found with findChild; the
// caller connects its click.
QToolButton* chooserButton(const QString& name, const QString& hint) {
    auto* button = new QToolButton;
    button->setObjectName(name);
    button->setText("...");
    button->setToolTip(hint);
    return button;
}

// An italic, wrapped note indented 24 pixels, so it reads as belonging to the check box added just
// above it.
QLabel* note(const QString& text) {
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    label->setIndent(24);
    QFont font = label->font();
    font.setItalic(true);
    label->setFont(font);
    return label;
}

}  // namespace

TPrefsForm::TPrefsForm(QWidget* parent, platform::SettingsStore& store,
                       std::filesystem::path programFolder, platform::UserMessages& messages)
    : QDialog(parent),
      store_(store),
      programFolder_(std::move(programFolder)),
      messages_(messages) {
    setObjectName("TPrefsForm");
    setWindowTitle("Preferences");
    // Appending an empty path adds a trailing separator, so a program folder of /opt/vel is handed
    // over as /opt/vel/; OkClick passes the folder the same way.
    const platform::PreferencesForm v = platform::readPreferences(store_, programFolder_ / "");
    tabs_ = new QTabWidget(this);

    // General
    auto* general = new QWidget;
    auto* generalLayout = new QVBoxLayout(general);
    auto* build = new QGroupBox(" Package Build Path ", general);
    auto* buildLayout = new QVBoxLayout(build);
    // Read-only: the build path changes only through its chooser, which stores the chosen folder
    // with a trailing slash.
    buildPath_ = line("buildPath", toQString(v.buildPath), true);
    QToolButton* buildChooser =
        chooserButton("buildChooser", "Select the default package build directory");
    buildLayout->addWidget(withChooser(buildPath_, buildChooser));
    generalLayout->addWidget(build);
    auto* extract = new QGroupBox(" Package File Extraction ", general);
    auto* extractLayout = new QVBoxLayout(extract);
    extractLayout->addWidget(new QLabel(" Default Extract Directory "));
    extractPath_ = line("extractPath", toQString(v.extractPath), true);
    QToolButton* extractChooser =
        chooserButton("extractChooser", "Select the default extract directory");
    extractLayout->addWidget(withChooser(extractPath_, extractChooser));
    showFileSelection_ = check("showfsdir", "Show file selection dialog when extracting files.",
                               v.showFileSelection);
    keepPaths_ = check("vmkeeppath", "Use folder names when extracting.", v.keepPaths);
    extractLayout->addWidget(showFileSelection_);
    extractLayout->addWidget(keepPaths_);
    generalLayout->addWidget(extract);
    generalLayout->addStretch();
    tabs_->addTab(general, "General");

    // XML Packages
    auto* packages = new QWidget;
    auto* packagesLayout = new QVBoxLayout(packages);
    auto* nativeGroup = new QGroupBox(" Default Template File (used when creating new packages) ");
    auto* nativeLayout = new QVBoxLayout(nativeGroup);
    nativeTemplate_ = line("xdtmplt", toQString(v.nativeTemplate));
    QToolButton* nativeChooser = chooserButton("xdtmpltChooser", "Select Template File");
    nativeLayout->addWidget(withChooser(nativeTemplate_, nativeChooser));
    packagesLayout->addWidget(nativeGroup);
    auto* special = new QGroupBox(" Special meta tag settings ");
    auto* specialLayout = new QFormLayout(special);
    subjectMetaName_ = line("catstr", toQString(v.subjectMetaName));
    specialLayout->addRow("Custom Subject Meta Name", subjectMetaName_);
    customSubjectName_ = check("cwn", "Change display name to meta name", v.customSubjectName);
    specialLayout->addRow(customSubjectName_);
    packagesLayout->addWidget(special);
    auto* conversion =
        new QGroupBox(" Conversion of packages created with a previous version of Velmora ");
    auto* conversionLayout = new QVBoxLayout(conversion);
    convertWithoutAsking_ = check("cvtconfirm", "Automatically convert old packages when opening.",
                                  v.convertWithoutAsking);
    conversionLayout->addWidget(convertWithoutAsking_);
    conversionLayout->addWidget(note("Suppresses confirmation dialog when opening old packages."));
    keepConversionBackup_ =
        check("keepcvt", "Keep backup copy of original package.", v.keepConversionBackup);
    conversionLayout->addWidget(keepConversionBackup_);
    conversionLayout->addWidget(
        note("Suppresses removal of backup copy made during conversion "
             "upon successful conversion."));
    packagesLayout->addWidget(conversion);
    packagesLayout->addStretch();
    tabs_->addTab(packages, "XML Packages");

    // VERS Encapsulated Object
    auto* veo = new QWidget;
    auto* veoLayout = new QVBoxLayout(veo);
    auto* veoGroup = new QGroupBox(" Default Template File (used when creating new packages) ");
    auto* veoGroupLayout = new QVBoxLayout(veoGroup);
    veoTemplate_ = line("deftmpltfile", toQString(v.veoTemplate));
    QToolButton* veoChooser = chooserButton("deftmpltfileChooser", "Select Template File");
    veoGroupLayout->addWidget(withChooser(veoTemplate_, veoChooser));
    veoLayout->addWidget(veoGroup);
    auto* namespaces = new QGroupBox(" xml Namespace Attribute Values ");
    auto* namespacesLayout = new QFormLayout(namespaces);
    xmlnsVers_ = line("xmlnsvers", toQString(v.xmlnsVers));
    xmlnsNaa_ = line("xmlnsnaa", toQString(v.xmlnsNaa));
    namespacesLayout->addRow("xmlns:vers", xmlnsVers_);
    namespacesLayout->addRow("xmlns:naa", xmlnsNaa_);
    veoLayout->addWidget(namespaces);
    auto* dtd = new QGroupBox(" DTD ");
    auto* dtdLayout = new QFormLayout(dtd);
    dtdPublicId_ = line("dtdpubid", toQString(v.dtdPublicId));
    dtdSystemId_ = line("dtdsysid", toQString(v.dtdSystemId));
    // The local DTD location is read-only and its chooser is disabled just below, so this dialog
    // shows it without letting it be changed.
    localDtd_ = line("localdtd", toQString(v.localDtd), true);
    QToolButton* dtdChooser = chooserButton("localdtdChooser", "");
    dtdChooser->setEnabled(false);
    dtdLayout->addRow("Public Identifier URI", dtdPublicId_);
    dtdLayout->addRow("System Identifier URI", dtdSystemId_);
    dtdLayout->addRow(" Local Location for Validation ", withChooser(localDtd_, dtdChooser));
    veoLayout->addWidget(dtd);
    veoLayout->addStretch();
    tabs_->addTab(veo, "VERS Encapsulated Object");

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton("&Ok", QDialogButtonBox::AcceptRole);
    ok->setObjectName("ok");
    ok->setDefault(true);
    buttons->addButton("&Cancel", QDialogButtonBox::RejectRole)->setObjectName("cancel");
    // A HelpRole button neither accepts nor rejects the dialog; its click is connected to
    // HelpClick below.
    QPushButton* help = buttons->addButton("&Help", QDialogButtonBox::HelpRole);
    help->setObjectName("help");
    // Ok is wired to OkClick rather than to the box's accepted signal, so the dialog closes only
    // when OkClick calls accept after a successful write.
    connect(ok, &QPushButton::clicked, this, &TPrefsForm::OkClick);
    // Cancel goes through the box's rejected signal and closes the dialog without writing anything
    // from it.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(help, &QPushButton::clicked, this, &TPrefsForm::HelpClick);

    // Each chooser's lambda names its target field and title; with `this` as context the
    // connection is dropped if the dialog is destroyed first.
    connect(buildChooser, &QToolButton::clicked, this,
            [this] { chooseFolder(buildPath_, "Select the default package build directory"); });
    connect(extractChooser, &QToolButton::clicked, this,
            [this] { chooseFolder(extractPath_, "Select the default extract directory"); });
    connect(nativeChooser, &QToolButton::clicked, this,
            [this] { chooseTemplate(nativeTemplate_); });
    connect(veoChooser, &QToolButton::clicked, this, [this] { chooseTemplate(veoTemplate_); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_);
    layout->addWidget(buttons);
    // HelpClick maps the current tab index to a help topic, so the dialog opens on General, index
    // 0.
    tabs_->setCurrentIndex(0);
    resize(560, 440);
}

// Builds a named line edit; the 360-pixel minimum width leaves room for long paths and URIs.
QLineEdit* TPrefsForm::line(const QString& name, const QString& text, bool readOnly) {
    auto* box = new QLineEdit(text);
    box->setObjectName(name);
    box->setReadOnly(readOnly);
    box->setMinimumWidth(360);
    return box;
}

QCheckBox* TPrefsForm::check(const QString& name, const QString& caption, bool on) {
    auto* box = new QCheckBox(caption);
    box->setObjectName(name);
    box->setChecked(on);
    return box;
}

// Starts the folder dialog at the field's current text. An empty answer means the user cancelled
// and leaves the field as it was; otherwise a slash is appended, so choosing /data/out stores
// /data/out/.
void TPrefsForm::chooseFolder(QLineEdit* box, const QString& title) {
    const QString folder = QFileDialog::getExistingDirectory(this, title, box->text());
    if (!folder.isEmpty()) {
        box->setText(folder + "/");
    }
}

// The first filter, *.xmlt, is the one the dialog selects first; a cancelled choice returns an
// empty string and leaves the field unchanged.
void TPrefsForm::chooseTemplate(QLineEdit* box) {
    const QString file = QFileDialog::getOpenFileName(
        this, "Select Template File", box->text(),
        "XML Template Files (*.xmlt);;XML Files (*.xml);;All Files (*)");
    if (!file.isEmpty()) {
        box->setText(file);
    }
}

// Reads every field as it stands now, so before any edit it returns what the constructor read from
// the store; it writes nothing.
platform::PreferencesForm TPrefsForm::values() const {
    platform::PreferencesForm v;
    v.buildPath = toStdString(buildPath_->text());
    v.extractPath = toStdString(extractPath_->text());
    v.showFileSelection = showFileSelection_->isChecked();
    v.keepPaths = keepPaths_->isChecked();
    v.nativeTemplate = toStdString(nativeTemplate_->text());
    v.subjectMetaName = toStdString(subjectMetaName_->text());
    v.customSubjectName = customSubjectName_->isChecked();
    v.convertWithoutAsking = convertWithoutAsking_->isChecked();
    v.keepConversionBackup = keepConversionBackup_->isChecked();
    v.veoTemplate = toStdString(veoTemplate_->text());
    v.xmlnsVers = toStdString(xmlnsVers_->text());
    v.xmlnsNaa = toStdString(xmlnsNaa_->text());
    v.dtdPublicId = toStdString(dtdPublicId_->text());
    v.dtdSystemId = toStdString(dtdSystemId_->text());
    v.localDtd = toStdString(localDtd_->text());
    return v;
}

// Checking and writing both happen inside writePreferences; this method only decides from the
// outcome whether the dialog closes.
void TPrefsForm::OkClick() {
    const platform::PreferencesResult result =
        platform::writePreferences(store_, values(), programFolder_ / "");
    switch (result.outcome) {
        case platform::PreferencesOutcome::Written:
            accept();
            return;
        case platform::PreferencesOutcome::Refused:
            messages_.show(platform::MessageKind::Error, result.message,
                           platform::MessageButtons::Ok);
            // Nothing was written; the dialog stays open with every other edit, for another
            // folder to be chosen.
            return;
        // Same handling as Refused: the core's message is shown with a single Ok button and no
        // edit in the dialog is lost.
        case platform::PreferencesOutcome::TemplateMissing:
            messages_.show(platform::MessageKind::Error, result.message,
                           platform::MessageButtons::Ok);
            return;  // the dialog stays open
    }
}

// Maps the open tab to its help context: index 0 General, 1 XML Packages, 2 VERS Encapsulated
// Object, the order the constructor adds them in. Adding or reordering tabs needs this table
// changed to match.
void TPrefsForm::HelpClick() {
    static constexpr int kContexts[] = {help::kPreferencesGeneral, help::kPreferencesXmlPackages,
                                        help::kPreferencesVeo};
    // The call goes by name at run time, so the parent must offer an invokable showHelp taking an
    // int; with no parent nothing happens.
    if (QWidget* window = parentWidget()) {
        QMetaObject::invokeMethod(window, "showHelp", Q_ARG(int, kContexts[tabs_->currentIndex()]));
    }
}

}  // namespace vel::app
