/*
 * Resolves a window program's folder from "--home DIR" or the usual inputs, showing a failure in a
 * parentless critical box instead of throwing.
 */
#include "app/common/program_options.h"

#include <QApplication>
#include <QMessageBox>

#include "app/common/qt_text.h"
#include "platform/program_folder.h"

namespace vel::app {

std::optional<std::filesystem::path> windowProgramFolder(const QStringList& args) {
    std::optional<std::filesystem::path> home;
    const qsizetype at = args.indexOf("--home");
    // A trailing "--home" with no value is ignored.
    if (at >= 0 && at + 1 < args.size()) {
        home = toPath(args[at + 1]);
    }
    try {
        return platform::resolveProgramFolder(platform::currentProgramFolderInputs(home)).path;
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, QApplication::applicationName(), e.what());
        return std::nullopt;
    }
}

}  // namespace vel::app
