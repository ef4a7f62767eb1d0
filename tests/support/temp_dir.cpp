/*
 * Implements the test helpers: a uniquely named temporary folder that is removed with its
 * contents, writing and reading files below it, a switch that makes engine writes fail after a
 * byte count, and seeded random bytes.
 */
#include "support/temp_dir.h"

#include <random>

#include "engine/file_io.h"

namespace fs = std::filesystem;

namespace vel::test {

TempDir::TempDir() {
    std::random_device device;
    for (;;) {
        path_ = fs::temp_directory_path() / ("vel-test-" + std::to_string(device()));
        // create_directory returns false when the name already exists, so a clash draws another
        // number.
        if (fs::create_directory(path_)) {
            break;
        }
    }
}

TempDir::~TempDir() {
    std::error_code ec;
    // Owner permissions are put back first so that folders a test made read-only can be emptied;
    // errors are ignored through ec.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

fs::path TempDir::write(std::string_view name, std::string_view content) const {
    const fs::path path = path_ / name;
    // Parent folders are created, so names like "installed/templates/xmlpkg.xmlt" work.
    fs::create_directories(path.parent_path());
    engine::writeWholeFile(path, content);
    return path;
}

DiskFullAfter::DiskFullAfter(std::uint64_t bytes) {
    engine::setWriteFailureAfter(bytes);
}

DiskFullAfter::~DiskFullAfter() {
    engine::setWriteFailureAfter(std::nullopt);
}

std::string readFile(const fs::path& path) {
    return engine::readWholeFile(path);
}

std::string randomBytes(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        // Keeps the low byte of each draw; the same seed always gives the same bytes.
        c = static_cast<char>(generator() & 0xff);
    }
    return bytes;
}

}  // namespace vel::test
