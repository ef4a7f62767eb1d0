#pragma once

#include <QFileDialog>
#include <QIcon>
#include <QString>
#include <QTreeView>
#include <QWidget>
#include <functional>

#include "platform/file_chooser.h"
#include "platform/user_messages.h"

namespace vel::app {

// Message boxes with the core's kinds and button sets, titled with the application's name.
class QtMessages : public platform::UserMessages {
  public:
    explicit QtMessages(QWidget* parent) : parent_(parent) {}
    platform::MessageAnswer show(platform::MessageKind kind, std::string_view text,
                                 platform::MessageButtons buttons) override;

  private:
    QWidget* parent_;
};

// The desktop's file dialogs.
class QtFileChooser : public platform::FileChooser {
  public:
    explicit QtFileChooser(QWidget* parent) : parent_(parent) {}
    std::optional<std::filesystem::path> chooseOpenFile(
        std::string_view title, std::string_view filter,
        const std::filesystem::path& folder) override;
    std::vector<std::filesystem::path> chooseOpenFiles(
        std::string_view title, std::string_view filter,
        const std::filesystem::path& folder) override;
    std::optional<std::filesystem::path> chooseSaveFile(
        std::string_view title, std::string_view filter,
        const std::filesystem::path& folder) override;

  private:
    QWidget* parent_;
};

// "Description|*.ext|..." as a Qt name filter: "Description (*.ext);;...".
QString toQtFilter(std::string_view filter);

// Makes `window` at least `columns` average characters wide and `lines` text lines high in its
// own font (so that it grows with the font and the scale), but no larger than its screen.
void sizeForText(QWidget* window, int columns, int lines);

// Runs Qt's own file dialog at a size that shows its Name, Size, Type and Date columns.
int execFileDialog(QFileDialog& dialog);

// A list whose first column shows paths: that column takes the room the others leave, and a
// path too long for it loses its middle ("...") rather than its end.
void showPathColumn(QTreeView* list);

// Shows help topic `context` of a help folder (one HTML page per topic) in the help window of
// `parent`, which lists the folder's topics and follows the links between them.
void showHelpTopic(QWidget* parent, const std::filesystem::path& helpFolder, int context);

// The About box of a program: its icon, `text` (name and version), the licence, and a Help
// button that runs `showHelp`.
void showAbout(QWidget* parent, const QIcon& icon, const QString& text,
               const std::function<void()>& showHelp);

}  // namespace vel::app
