#pragma once

#include <QDialog>

#include <functional>
#include <optional>
#include <string>

#include "packaging/batch_build.h"
#include "platform/file_chooser.h"
#include "platform/user_messages.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;
class QTreeWidget;

namespace vel::app {

// "Batch Package Build": the files of a batch, each with its compress box and "Encrypt" column.
class TBatchForm : public QDialog {
    Q_OBJECT

  public:
    // `askPassword` is the confirming password dialog, preset with the current password.
    TBatchForm(QWidget* parent, bool overwrite, bool stopOnError, platform::UserMessages& messages,
               std::function<std::vector<std::filesystem::path>()> chooseFiles,
               std::function<std::optional<std::string>(const std::string&)> askPassword);

    packaging::BatchListModel list;
    // "Metadata from Spreadsheet...": the sheet chosen, if any, and how one is chosen.
    std::optional<std::filesystem::path> sheet;
    std::function<std::optional<std::filesystem::path>()> chooseSheet;
    // "Check First": runs the checks of the batch as it stands and shows what they found.
    std::function<void()> checkFirst;
    bool overwrite() const;
    bool stopOnError() const;
    QMenu* popupMenu() const { return popup_; }
    // What the Help button shows.
    std::function<void()> showHelp;
    // The folder the packages are built in, as the field shows it.
    std::string buildFolder() const;
    void setBuildFolder(const std::string& folder);
    // The folder chooser, replaceable by tests: the chosen folder, empty when none.
    std::function<QString(const QString& start)> chooseFolder;

  private:
    void refresh();
    void updateButtons();
    void popupAboutToShow();
    void batchClicked();

    platform::UserMessages& messages_;
    std::function<std::vector<std::filesystem::path>()> chooseFiles_;
    std::function<std::optional<std::string>(const std::string&)> askPassword_;
    QTreeWidget* ListView1_;
    QCheckBox* overwrite_;
    QCheckBox* stopOnError_;
    QLineEdit* folder_;
    QPushButton* remove_;
    QLabel* sheetLabel_;
    QMenu* popup_;
    QAction* popupEncrypt_;
    std::vector<QWidget*> needFiles_;
    bool filling_ = false;
};

}  // namespace vel::app
