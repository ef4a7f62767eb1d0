#pragma once

#include <QDialog>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "packaging/build_dialogs.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace vel::app {

// "Password": two fields of at most 14 characters, masked unless "&Mask password" is off; in
// extraction password mode only the first shows and counts.
class PasswordWindow : public QDialog {
    Q_OBJECT
  public:
    PasswordWindow(QWidget* parent, const std::string& current, bool extractionMode,
                   std::filesystem::path helpFolder);
    std::string password() const;

    QLineEdit* enterField() const { return enter_; }
    QLineEdit* confirmField() const { return confirm_; }
    QCheckBox* maskBox() const { return mask_; }

    void accept() override;
    void reject() override;

  private:
    QLineEdit* enter_;
    QLineEdit* confirm_;
    QCheckBox* mask_;
    bool extractionMode_;
};

// The extract command's password prompt, through PasswordWindow in extraction password mode.
class QtExtractionPassword : public packaging::PasswordDialog {
  public:
    QtExtractionPassword(QWidget* parent, std::filesystem::path helpFolder)
        : parent_(parent), helpFolder_(std::move(helpFolder)) {}
    std::optional<std::string> askExtractionPassword() override;

  private:
    QWidget* parent_;
    std::filesystem::path helpFolder_;
};

// "Build Package": the rows, the package file name, refresh, compression and encryption marks
// and the password, kept in a BuildOptionsModel whose checks decide whether "&Build" closes.
class BuildOptionsWindow : public QDialog {
    Q_OBJECT
  public:
    BuildOptionsWindow(QWidget* parent, packaging::BuildOptionsModel& model,
                       std::filesystem::path helpFolder);

    QTreeWidget* rows() const { return list_; }
    QCheckBox* refreshBox() const { return refresh_; }
    QLineEdit* fileNameField() const { return fileName_; }
    QMenu* rowMenu() const { return rowMenu_; }
    QPushButton* buildButton() const { return build_; }
    // The password dialog, replaceable by tests.
    std::function<std::optional<std::string>(const std::string& current)> askPassword;
    // The save dialog, replaceable by tests.
    std::function<std::optional<std::filesystem::path>(const std::filesystem::path& start)>
        chooseFile;

    // Shows the model: checks, "Encrypt" texts, cut rows greyed, the first column's caption.
    void showModel();

    void accept() override;

  private:
    void takeChecks();
    void toggleEncrypt(int row);
    void error(const std::string& text);

    packaging::BuildOptionsModel& model_;
    std::filesystem::path helpFolder_;
    QLineEdit* fileName_;
    QCheckBox* refresh_;
    QTreeWidget* list_;
    QMenu* rowMenu_;
    QPushButton* build_;
    bool showing_ = false;
};

class QtBuildOptions : public packaging::BuildOptionsDialog {
  public:
    QtBuildOptions(QWidget* parent, std::filesystem::path helpFolder)
        : parent_(parent), helpFolder_(std::move(helpFolder)) {}
    bool run(packaging::BuildOptionsModel& model) override;

  private:
    QWidget* parent_;
    std::filesystem::path helpFolder_;
};

// "Select which files to extract from package".
class ExtractOptionsWindow : public QDialog {
    Q_OBJECT
  public:
    ExtractOptionsWindow(QWidget* parent, packaging::ExtractOptionsModel& model,
                         std::filesystem::path programFolder, std::filesystem::path helpFolder);

    QTreeWidget* rows() const { return list_; }
    QLineEdit* folderField() const { return folder_; }
    QCheckBox* showBox() const { return show_; }
    QCheckBox* saveBox() const { return save_; }
    QCheckBox* folderNamesBox() const { return folderNames_; }
    QCheckBox* openBox() const { return open_; }
    std::function<std::optional<std::filesystem::path>(const std::filesystem::path& start)>
        chooseFolder;

    void accept() override;

  private:
    void checkAll(bool checked);

    packaging::ExtractOptionsModel& model_;
    std::filesystem::path programFolder_;
    QTreeWidget* list_;
    QLineEdit* folder_;
    QCheckBox* show_;
    QCheckBox* save_;
    QCheckBox* folderNames_;
    QCheckBox* open_;
};

class QtExtractOptions : public packaging::ExtractOptionsDialog {
  public:
    QtExtractOptions(QWidget* parent, std::filesystem::path programFolder,
                     std::filesystem::path helpFolder)
        : parent_(parent),
          programFolder_(std::move(programFolder)),
          helpFolder_(std::move(helpFolder)) {}
    bool run(packaging::ExtractOptionsModel& model) override;

  private:
    QWidget* parent_;
    std::filesystem::path programFolder_;
    std::filesystem::path helpFolder_;
};

}  // namespace vel::app
