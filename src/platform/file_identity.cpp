/*
 * Identifies files by volume and file number (volume serial and file index on Windows, st_dev and
 * st_ino on POSIX). This lets sameFile and FileIdentitySet compare files rather than spellings.
 */
#include "platform/file_identity.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace fs = std::filesystem;

namespace vel::platform {

std::optional<FileIdentity> fileIdentity(const fs::path& path) {
#if defined(_WIN32)
    // Access 0 with full sharing only queries the file and leaves other handles unblocked.
    // FILE_FLAG_BACKUP_SEMANTICS is needed so that folders open too.
    const HANDLE handle =
        ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = ::GetFileInformationByHandle(handle, &info) != 0;
    ::CloseHandle(handle);
    if (!known) {
        return std::nullopt;
    }
    // The two 32-bit halves make one 64-bit index: high 1 and low 2 give 4294967298.
    return FileIdentity{info.dwVolumeSerialNumber,
                        (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
#else
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return std::nullopt;
    }
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev),
                        static_cast<std::uint64_t>(st.st_ino)};
#endif
}

bool sameFile(const fs::path& a, const fs::path& b) {
    const auto first = fileIdentity(a);
    // A first path with no identity makes the answer false before any comparison, so two missing
    // files are never the same.
    return first && first == fileIdentity(b);
}

void FileIdentitySet::add(const fs::path& path) {
    if (const auto id = fileIdentity(path)) {
        files_.insert(*id);
    }
}

bool FileIdentitySet::contains(const fs::path& path) const {
    const auto id = fileIdentity(path);
    return id && files_.count(*id) > 0;
}

}  // namespace vel::platform
