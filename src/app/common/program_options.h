#pragma once

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include <QStringList>

#include "velmora_version.h"

namespace vel::app {

// --version and --help are answered on standard output before the application object exists, so
// they work without a display (scripts, packaging checks, man pages). Returns the exit status
// when one of them was asked for; arguments after "--" are file names.
inline std::optional<int> answerInformationOptions(int argc, char** argv, const char* program,
                                                   const char* usage) {
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s %s\n", program, kVersion);
            return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(usage, stdout);
            std::fputs(
                "\n  --home DIR   use DIR as the program folder (else VELMORA_HOME, else the\n"
                "               installed or per-user folder)\n"
                "  --version    print the version and stop\n"
                "  --help       this text\n",
                stdout);
            return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
        }
    }
    return std::nullopt;
}

// The program folder of a window program: "--home DIR" among `args` (the application's
// arguments), else the usual resolution. A failure is shown in a box and gives nothing.
std::optional<std::filesystem::path> windowProgramFolder(const QStringList& args);

}  // namespace vel::app
