#include <QApplication>
#include <QMessageBox>

#include "app/common/program_options.h"
#include "app/common/qt_text.h"
#include "app/velmap/map_window.h"
#include "platform/program_folder.h"

int main(int argc, char** argv) {
    if (const auto status = vel::app::answerInformationOptions(
            argc, argv, "velmap",
            "Usage: velmap [--home DIR]\n"
            "The map maker: edits metadata maps in the program folder's schemas folder.\n")) {
        return *status;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationVersion(vel::kVersion);
    QApplication::setApplicationName("ZID Map Maker");

    std::optional<std::filesystem::path> home;
    const QStringList args = QApplication::arguments();
    const qsizetype at = args.indexOf("--home");
    if (at >= 0 && at + 1 < args.size()) {
        home = vel::app::toPath(args[at + 1]);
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
    vel::app::Tmapedit window(folder);
    window.show();
    return app.exec();
}
