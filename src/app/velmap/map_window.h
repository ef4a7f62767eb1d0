#pragma once

#include <QMainWindow>
#include <filesystem>
#include <memory>

#include "app/common/grid_widget.h"
#include "app/common/guarded.h"
#include "metadata/map_maker.h"

class QLabel;

namespace vel::app {

// The map maker's one window: a toolbar, menus, the map grid and a status bar. Each handler
// hands the grid to the core's MapMaker and shows what it returns.
class Tmapedit : public QMainWindow {
    Q_OBJECT

  public:
    // `messages` and `files` default to the desktop's own; tests pass scripted ones.
    Tmapedit(std::filesystem::path programFolder, platform::UserMessages* messages = nullptr,
             platform::FileChooser* files = nullptr);
    ~Tmapedit() override;

    GridWidget* grid() const { return grid1_; }
    QString statusText() const;

  public slots:
    void RzToolbarButton3Click();   // New
    void RzToolbarButton4Click();   // Open
    void RzToolbarButton16Click();  // Save
    void RzToolbarButton23Click();  // Add Row
    void minusbClick();             // Del Row
    void RzToolbarButton1Click();   // Exit
    void UsingtheProfileBuilder1Click();
    void About1Click();

  private:
    void showStatus(const std::optional<std::string>& text);
    // A command of the window run through the guard: no failure leaves the slot.
    auto guarded(void (Tmapedit::*slot)()) {
        return [this, slot] { runGuarded(*messages_, [this, slot] { (this->*slot)(); }); };
    }
    // Runs a core command on the grid's table and shows the result again.
    template <typename Command>
    void onTable(Command command);

    std::filesystem::path programFolder_;
    std::unique_ptr<platform::UserMessages> ownMessages_;
    std::unique_ptr<platform::FileChooser> ownFiles_;
    platform::UserMessages* messages_ = nullptr;
    std::unique_ptr<metadata::MapMaker> maker_;
    GridWidget* grid1_;
    QLabel* StatusBar2_;  // the status bar's one line
};

}  // namespace vel::app
