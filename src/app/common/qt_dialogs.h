#pragma once

#include <QString>
#include <QWidget>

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

// Shows help topic `context` of a help folder (one HTML page per topic).
void showHelpTopic(QWidget* parent, const std::filesystem::path& helpFolder, int context);

}  // namespace vel::app
