/*
 * Reads and sets the read-only state through the owner-write permission bit alone.
 */
#include "platform/file_attributes.h"

#include <system_error>

namespace fs = std::filesystem;

namespace vel::platform {

bool IsReadOnlyFile(const fs::path& path) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    // A missing or unreadable file counts as writable.
    if (ec || !fs::exists(status)) {
        return false;
    }
    return (status.permissions() & fs::perms::owner_write) == fs::perms::none;
}

bool MakeFileWritable(const fs::path& path) {
    std::error_code ec;
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add, ec);
    // The permission bits are read back, so success means the file is now really writable.
    return !ec && !IsReadOnlyFile(path);
}

}  // namespace vel::platform
