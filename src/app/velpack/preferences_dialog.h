/*
 * Declares the Preferences dialog, which reads the settings store once when built and, on "&Ok",
 * passes its field values to platform::writePreferences, staying open unless the write succeeds.
 * tabs() and values() let callers pick a page and read the fields without going through the
 * dialog's buttons.
 */
#pragma once

#include <QDialog>
#include <filesystem>

#include "platform/user_messages.h"
#include "platform/velpack_settings.h"

class QCheckBox;
class QLineEdit;
class QTabWidget;

namespace vel::app {

// The Preferences dialog: reads the settings store when it opens and, on "&Ok", hands its
// values to the core's checks and writes.
class TPrefsForm : public QDialog {
    Q_OBJECT

  public:
    TPrefsForm(QWidget* parent, platform::SettingsStore& store, std::filesystem::path programFolder,
               platform::UserMessages& messages);

    QTabWidget* tabs() const { return tabs_; }
    platform::PreferencesForm values() const;

  public slots:
    void OkClick();
    void HelpClick();

  private:
    // Read-only fields take their value only from the constructor or a chooser button.
    QLineEdit* line(const QString& name, const QString& text, bool readOnly = false);
    QCheckBox* check(const QString& name, const QString& caption, bool on);
    void chooseFolder(QLineEdit* box, const QString& title);
    void chooseTemplate(QLineEdit* box);

    // Store and messages are held by reference, so both must outlive the dialog.
    platform::SettingsStore& store_;
    std::filesystem::path programFolder_;
    platform::UserMessages& messages_;
    QTabWidget* tabs_;
    QLineEdit* buildPath_;
    QLineEdit* extractPath_;
    QCheckBox* showFileSelection_;
    QCheckBox* keepPaths_;
    QLineEdit* nativeTemplate_;
    QLineEdit* subjectMetaName_;
    QCheckBox* customSubjectName_;
    QCheckBox* convertWithoutAsking_;
    QCheckBox* keepConversionBackup_;
    QLineEdit* veoTemplate_;
    QLineEdit* xmlnsVers_;
    QLineEdit* xmlnsNaa_;
    QLineEdit* dtdPublicId_;
    QLineEdit* dtdSystemId_;
    QLineEdit* localDtd_;
};

}  // namespace vel::app
