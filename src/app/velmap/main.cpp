/*
 * Starts the map maker: information options are answered without a window; otherwise one map
 * window runs on the program folder until it closes.
 */
#include <QApplication>

#include "app/common/program_options.h"
#include "app/velmap/map_window.h"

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

    const auto folder = vel::app::windowProgramFolder(QApplication::arguments());
    // Without a program folder the program exits with status 1 and shows no window.
    if (!folder) {
        return 1;
    }
    vel::app::Tmapedit window(*folder);
    window.show();
    return app.exec();
}
