#pragma once

#include <QMainWindow>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/common/grid_widget.h"
#include "app/common/guarded.h"
#include "finder/package_search.h"
#include "platform/settings_store.h"
#include "platform/user_messages.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QToolButton;
class QTreeWidget;

namespace vel::app {

// The finder's one window: the Search tab (inputs and the profile grid) and the "Files Found"
// tab. The search runs on a thread of its own and hands each match to the window.
class TmetaSrchForm : public QMainWindow {
    Q_OBJECT

  public:
    // `settings` and `messages` default to the user's settings file and the desktop's boxes.
    TmetaSrchForm(std::filesystem::path programFolder, platform::SettingsStore* settings = nullptr,
                  platform::UserMessages* messages = nullptr);
    ~TmetaSrchForm() override;

    // Seams for tests: the folder dialog (nullopt on cancel) and the desktop's opener.
    void setFolderChooser(std::function<std::optional<QString>(const QString& start)> choose) {
        chooseFolder_ = std::move(choose);
    }
    // The opener returns false when the desktop could not open the file.
    void setOpener(std::function<bool(const QString& path)> open) { open_ = std::move(open); }
    void setHelpViewer(std::function<void(int context)> show) { showHelp_ = std::move(show); }
    // The program the default opener runs with the file's path.
    void setOpenCommand(const QString& program) { openCommand_ = program; }

    GridWidget* grid() const { return SrchProfGrid_; }
    const std::string& currentProfile() const { return currentProfile_; }
    bool searching() const { return searching_; }
    // The search thread has not yet reported its end.
    bool searchRunning() const { return searchThread_.joinable(); }
    // The matches of the search last finished, in the order found.
    const std::vector<QString>& results() const { return results_; }

  public slots:
    void FindButtonClick();
    void StopButtonClick();
    void newSrchButtonClick();
    void getdirClick();
    void BtnBlankButtonClick();
    void DefProfButtonClick();
    void ProfilesComboBoxChange(int index);
    void SearchPageControlChange();
    void HelpContentsClick();
    void AboutClick();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void buildWindow();
    void formCreate();
    void GetSettings();
    void SaveSettings(bool everything);
    // Throws metadata::GridFileError; the name becomes current in every case.
    void LoadProfile(const std::string& name);
    void SaveProfile();
    void loadTips();
    bool openWithDesktop(const QString& path);
    void cannotOpen(const QString& path);
    std::string unreadableProfileNote() const;
    // A slot that runs through the window's guard: no failure leaves it.
    auto guardedSlot(void (TmetaSrchForm::*slot)()) {
        return [this, slot] { runGuarded(*messages_, [this, slot] { (this->*slot)(); }); };
    }

    // The search thread's reports, queued to the window's thread; `search` tells stale ones.
    void metaFileGrepFound(int search, const QString& path);
    void metaFileGrepProgress(int search, const finder::SearchProgress& progress);
    void metaFileGrepFinished(int search);
    void metaFileGrepCancel(int search);
    void resetSearchControls();
    void joinSearch();
    void showProgress(const finder::SearchProgress& progress);

    std::filesystem::path programFolder_;
    std::unique_ptr<platform::SettingsStore> ownSettings_;
    std::unique_ptr<platform::UserMessages> ownMessages_;
    platform::SettingsStore* settings_;
    platform::UserMessages* messages_;
    std::function<std::optional<QString>(const QString&)> chooseFolder_;
    std::function<bool(const QString&)> open_;
    std::function<void(int)> showHelp_;

    std::string currentProfile_;
    bool profileUnreadable_ = false;
    QString openCommand_ = "xdg-open";
    bool searching_ = false;
    std::vector<QString> results_;
    std::thread searchThread_;
    std::shared_ptr<std::atomic<bool>> cancel_;
    int searchId_ = 0;

    QTabWidget* SearchPageControl_;
    QWidget* SearchTab_;
    QWidget* FoundTab_;
    QComboBox* FileTypeCombo_;
    QLineEdit* LocationEdit_;
    QToolButton* getdir_;
    QCheckBox* SubfoldersCheck_;
    QCheckBox* ExactCheck_;
    QComboBox* ProfilesComboBox_;
    GridWidget* SrchProfGrid_;
    QPlainTextEdit* TipPanel1_;
    QPlainTextEdit* TipPanel2_;
    QPushButton* FindButton_;
    QPushButton* StopButton_;
    QPushButton* NewSrchButton_;
    QPushButton* DefProfButton_;
    QPushButton* HelpButton_;
    QTreeWidget* ResultsView_;
    QPushButton* BtnBlankButton_;
    QProgressBar* FindAnimation_;
    QLabel* ProgressLine_;
    QAction* SaveProfileOnClose_;
    QAction* SaveSettingsOnClose_;
};

}  // namespace vel::app
