/*
 * Starts the editor. Informational options are answered before Qt starts. The first argument that
 * is neither --home nor its value becomes the file to open.
 */
#include <QApplication>

#include "app/common/program_options.h"
#include "app/common/qt_text.h"
#include "app/velpack/main_window.h"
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

    std::filesystem::path file;
    const QStringList args = QApplication::arguments();
    // For velpack --home D a.xml b.xml the file is a.xml, and b.xml is ignored.
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == "--home" && i + 1 < args.size()) {
            ++i;
        } else if (file.empty()) {
            file = vel::app::toPath(args[i]);
        }
    }
    const auto folder = vel::app::windowProgramFolder(args);
    // Without a program folder the run ends with status 1 before any window exists.
    if (!folder) {
        return 1;
    }
    const auto settings = vel::platform::openUserSettings();
    vel::app::TMainForm window(*folder, *settings, {}, file);
    window.show();
    return app.exec();
}
