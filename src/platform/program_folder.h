#pragma once

#include <filesystem>
#include <optional>

namespace vel::platform {

// Where the program folder was found; tests and diagnostics use it.
enum class ProgramFolderSource { CommandLine, Environment, ExecutableFolder, UserDataFolder };

struct ProgramFolder {
    std::filesystem::path path;
    ProgramFolderSource source = ProgramFolderSource::UserDataFolder;
};

// The inputs of the resolution, gathered by `currentProgramFolderInputs` for a real run and
// written by hand in tests.
struct ProgramFolderInputs {
    std::optional<std::filesystem::path> homeOption;       // --home DIR
    std::optional<std::filesystem::path> homeEnvironment;  // VELMORA_HOME
    std::filesystem::path executableFolder;
    std::filesystem::path userDataFolder;       // $XDG_DATA_HOME/velmora or ~/.local/share/velmora
    std::filesystem::path installedDataFolder;  // the data installed with the programs
};

// The file whose presence marks a folder as holding the installed data.
inline constexpr const char* kInstalledDataMarker = "vers.dtd";

// Resolves the program folder: --home, else VELMORA_HOME, else the executable's folder when it
// holds the installed data, else the per-user data folder. The per-user folder and a folder
// given by --home or VELMORA_HOME are created when missing and seeded with every default file
// they lack from the installed data folder; files the user already has are never replaced.
// Throws std::filesystem::filesystem_error when a folder cannot be created.
ProgramFolder resolveProgramFolder(const ProgramFolderInputs& inputs);

// The inputs for this process. `homeOption` comes from the caller's command line.
ProgramFolderInputs currentProgramFolderInputs(std::optional<std::filesystem::path> homeOption);

// The folder of the running executable.
std::filesystem::path executableFolder();

}  // namespace vel::platform
