/*
 * Finds a path that nothing occupies yet by trying the given path and then numbered variants in
 * turn. Each candidate is checked with symlink_status, so a dangling link already counts as taken.
 */
#include "engine/unique_file_name.h"

#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace vel::engine {

fs::path numberedFileName(const fs::path& path, unsigned long long n) {
    if (n == 0) {
        return path;
    }
    const std::string name = path.filename().string();
    const std::size_t dot = name.rfind('.');
    // With no dot the whole name is the stem. "a.tar.gz" with n = 2 gives "a.tar2.gz".
    const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
    return path.parent_path() / (stem + std::to_string(n) + extension);
}

fs::path MakeUniqueFileName(const fs::path& path) {
    std::error_code ec;
    // The loop ends at the first candidate for which exists() is false; the status error code is
    // not checked.
    for (unsigned long long n = 0;; ++n) {
        fs::path candidate = numberedFileName(path, n);
        if (!fs::exists(fs::symlink_status(candidate, ec))) {
            return candidate;
        }
    }
}

}  // namespace vel::engine
