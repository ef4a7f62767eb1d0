#include "platform/program_folder.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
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

// Puts a copy of `source` at `target` only while nothing is there: the copy is written under a
// fresh name beside it and then linked into place, so another program starting on the same
// folder never reads a half-written file and nothing that appeared meanwhile is replaced.
void publishCopy(const fs::path& source, const fs::path& target) {
    static std::atomic<unsigned> counter{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    std::error_code ec;
    fs::path fresh;
    for (int attempt = 0;; ++attempt) {
        if (attempt == 100) {
            return;
        }
        fresh = target;
        fresh += ".seed-" + std::to_string(stamp) + "-" + std::to_string(counter++);
        if (fs::copy_file(source, fresh, fs::copy_options::none, ec)) {
            break;
        }
        if (ec != std::errc::file_exists) {
            return;
        }
    }
    fs::create_hard_link(fresh, target, ec);
    if (ec && ec != std::errc::file_exists && !fs::exists(fs::symlink_status(target, ec))) {
        fs::rename(fresh, target, ec);  // a file system without links
    }
    fs::remove(fresh, ec);
}

// Copies every file of `from` that `to` lacks; whatever `to` already holds is the user's and
// stays, and a file that cannot be copied is left out (its own command reports it missing).
void seedMissingFiles(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    if (!fs::is_directory(from, ec) || !fs::is_directory(to, ec)) {
        return;
    }
    const fs::path toItself = fs::weakly_canonical(to, ec);
    for (auto it = fs::recursive_directory_iterator(from, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code entryError;
        // A program folder inside the installed data is never copied into itself.
        if (!toItself.empty() && fs::weakly_canonical(it->path(), entryError) == toItself) {
            it.disable_recursion_pending();
            continue;
        }
        const fs::path target = to / it->path().lexically_relative(from);
        const fs::file_status there = fs::symlink_status(target, entryError);
        if (it->is_directory(entryError)) {
            if (!fs::exists(there)) {
                fs::create_directory(target, entryError);
            }
            if (!fs::is_directory(fs::symlink_status(target, entryError))) {
                it.disable_recursion_pending();  // the user's file or link stands there
            }
        } else if (it->is_regular_file(entryError) && !fs::exists(there)) {
            publishCopy(it->path(), target);
        }
    }
}

// The installed data: beside the executable's folder as installed, else where it was installed.
fs::path installedDataFolder(const fs::path& executable) {
    const fs::path besideExecutable = (executable / VEL_DATA_FROM_BINARIES).lexically_normal();
    std::error_code ec;
    if (fs::exists(besideExecutable / kInstalledDataMarker, ec)) {
        return besideExecutable;
    }
    return VEL_INSTALLED_DATA_DIR;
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
    inputs.installedDataFolder = installedDataFolder(inputs.executableFolder);
    return inputs;
}

ProgramFolder resolveProgramFolder(const ProgramFolderInputs& inputs) {
    // A folder the user names is created and seeded like the per-user one.
    auto chosen = [&inputs](const fs::path& p, ProgramFolderSource source) {
        const fs::path folder = fs::absolute(p).lexically_normal();
        fs::create_directories(folder);
        seedMissingFiles(inputs.installedDataFolder, folder);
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
