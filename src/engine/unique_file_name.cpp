#include "engine/unique_file_name.h"

#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace vel::engine {

fs::path MakeUniqueFileName(const fs::path& path) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(path, ec))) {
        return path;
    }
    const std::string name = path.filename().string();
    const std::size_t dot = name.rfind('.');
    const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
    for (unsigned long long n = 1;; ++n) {
        fs::path candidate = path.parent_path() / (stem + std::to_string(n) + extension);
        if (!fs::exists(fs::symlink_status(candidate, ec))) {
            return candidate;
        }
    }
}

}  // namespace vel::engine
