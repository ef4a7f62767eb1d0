#include "platform/program_folder.h"

#include <cstdlib>
#include <system_error>

#if defined(_WIN32)
#include <windows.h>
#elif defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

namespace fs = std::filesystem;

namespace vel::platform {

namespace {

std::optional<fs::path> environmentPath(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        return std::nullopt;
    }
    return fs::path(value);
}

fs::path userDataFolder() {
    if (auto xdg = environmentPath("XDG_DATA_HOME")) {
        return *xdg / "velmora";
    }
#if defined(_WIN32)
    if (auto appData = environmentPath("APPDATA")) {
        return *appData / "velmora";
    }
#endif
    if (auto home = environmentPath("HOME")) {
        return *home / ".local" / "share" / "velmora";
    }
    return fs::temp_directory_path() / "velmora";
}

// Copies every file of `from` that `to` lacks; existing files are the user's and stay.
void seedMissingFiles(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    if (!fs::is_directory(from, ec)) {
        return;
    }
    for (auto it = fs::recursive_directory_iterator(from, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const fs::path target = to / fs::relative(it->path(), from);
        if (it->is_directory()) {
            fs::create_directories(target);
        } else if (!fs::exists(target)) {
            fs::create_directories(target.parent_path());
            fs::copy_file(it->path(), target, fs::copy_options::skip_existing);
        }
    }
}

}  // namespace

fs::path executableFolder() {
#if defined(_WIN32)
    std::wstring buffer(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    buffer.resize(n);
    return fs::path(buffer).parent_path();
#elif defined(__APPLE__)
    char buffer[4096];
    uint32_t size = sizeof buffer;
    if (_NSGetExecutablePath(buffer, &size) == 0) {
        return fs::weakly_canonical(buffer).parent_path();
    }
    return fs::current_path();
#else
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::current_path() : self.parent_path();
#endif
}

ProgramFolderInputs currentProgramFolderInputs(std::optional<fs::path> homeOption) {
    ProgramFolderInputs inputs;
    inputs.homeOption = std::move(homeOption);
    inputs.homeEnvironment = environmentPath("VELMORA_HOME");
    inputs.executableFolder = executableFolder();
    inputs.userDataFolder = userDataFolder();
    inputs.installedDataFolder = VEL_INSTALLED_DATA_DIR;
    return inputs;
}

ProgramFolder resolveProgramFolder(const ProgramFolderInputs& inputs) {
    // A folder the user names is created on first use, like the per-user one.
    auto chosen = [](const fs::path& p, ProgramFolderSource source) {
        const fs::path folder = fs::absolute(p).lexically_normal();
        fs::create_directories(folder);
        return ProgramFolder{folder, source};
    };
    auto absolute = [](const fs::path& p) { return fs::absolute(p).lexically_normal(); };
    if (inputs.homeOption) {
        return chosen(*inputs.homeOption, ProgramFolderSource::CommandLine);
    }
    if (inputs.homeEnvironment) {
        return chosen(*inputs.homeEnvironment, ProgramFolderSource::Environment);
    }
    std::error_code ec;
    if (!inputs.executableFolder.empty() &&
        fs::exists(inputs.executableFolder / kInstalledDataMarker, ec)) {
        return {absolute(inputs.executableFolder), ProgramFolderSource::ExecutableFolder};
    }
    fs::create_directories(inputs.userDataFolder);
    seedMissingFiles(inputs.installedDataFolder, inputs.userDataFolder);
    return {absolute(inputs.userDataFolder), ProgramFolderSource::UserDataFolder};
}

}  // namespace vel::platform
