/*
 * Starts the package finder: information options are answered without a window; otherwise one
 * finder window runs on the program folder.
 */
#include <QApplication>

#include "app/common/program_options.h"
#include "app/velfind/find_window.h"

int main(int argc, char** argv) {
    // A status means the options were answered here; it becomes the exit code and no window opens.
    if (const auto status = vel::app::answerInformationOptions(
            argc, argv, "velfind",
            "Usage: velfind [--home DIR]\n"
            "The package finder: finds packages whose metadata match a search profile.\n")) {
        return *status;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationVersion(vel::kVersion);
    QApplication::setApplicationName("VM Find Package");

    const auto folder = vel::app::windowProgramFolder(QApplication::arguments());
    if (!folder) {
        return 1;
    }
    vel::app::TmetaSrchForm window(*folder);
    window.show();
    return app.exec();
}
