/*
 * Measures free space and finds the volume that holds a path. On POSIX the mount point is the
 * highest ancestor of the canonical path that is still on the path's own device.
 */
#include "platform/disk_space.h"

#include <sys/stat.h>

#include <system_error>

namespace fs = std::filesystem;

namespace vel::platform {

std::optional<std::uint64_t> freeDiskSpace(const fs::path& path) {
    std::error_code ec;
    const fs::space_info info = fs::space(path, ec);
    if (ec) {
        return std::nullopt;
    }
    return info.available;
}

fs::path volumeOf(const fs::path& path) {
    std::error_code ec;
    // A path whose tail does not exist yet still resolves through its existing part. If resolution
    // fails, only the root is returned.
    fs::path current = fs::weakly_canonical(fs::absolute(path), ec);
    if (ec) {
        return path.root_path();
    }
#if defined(_WIN32)
    return current.root_path();
#else
    struct stat st {};
    if (::stat(current.c_str(), &st) != 0) {
        return current.root_path();
    }
    const dev_t device = st.st_dev;
    // Walk up while the parent is on the same device.
    while (current.has_parent_path() && current.parent_path() != current) {
        struct stat parent {};
        // A parent that cannot be stat'ed also ends the walk, so the last folder reached is
        // returned.
        if (::stat(current.parent_path().c_str(), &parent) != 0 || parent.st_dev != device) {
            break;
        }
        current = current.parent_path();
    }
    return current;
#endif
}

}  // namespace vel::platform
