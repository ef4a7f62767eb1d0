#include <QApplication>
#include <QMessageBox>

#include "app/common/program_options.h"
#include "app/common/qt_text.h"
#include "app/velpack/main_window.h"
#include "platform/program_folder.h"
#include "platform/settings_store.h"

int main(int argc, char** argv) {
    if (const auto status = vel::app::answerInformationOptions(
            argc, argv, "velpack",
            "Usage: velpack [--home DIR] [FILE]\n"
            "The package definition editor; FILE, a package or template, opens at once.\n")) {
        return *status;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName("Velmora(tm)");
    QApplication::setApplicationVersion(vel::kVersion);
    QApplication::setOrganizationName("WRFD");

    std::optional<std::filesystem::path> home;
    std::filesystem::path file;
    const QStringList args = QApplication::arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == "--home" && i + 1 < args.size()) {
            home = vel::app::toPath(args[++i]);
        } else if (file.empty()) {
            file = vel::app::toPath(args[i]);
        }
    }
    std::filesystem::path folder;
    try {
        folder =
            vel::platform::resolveProgramFolder(vel::platform::currentProgramFolderInputs(home))
                .path;
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, QApplication::applicationName(), e.what());
        return 1;
    }
    const auto settings = vel::platform::openUserSettings();
    vel::app::TMainForm window(folder, *settings, {}, file);
    window.show();
    return app.exec();
}
