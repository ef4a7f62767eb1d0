#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace vel::test {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }
    // Writes a file below the folder and returns its path.
    std::filesystem::path write(std::string_view name, std::string_view content) const;

  private:
    std::filesystem::path path_;
};

// Makes every file write fail once `bytes` more bytes were written, as a full disk would, until
// the object goes.
class DiskFullAfter {
  public:
    explicit DiskFullAfter(std::uint64_t bytes);
    ~DiskFullAfter();
    DiskFullAfter(const DiskFullAfter&) = delete;
    DiskFullAfter& operator=(const DiskFullAfter&) = delete;
};

std::string readFile(const std::filesystem::path& path);
// Deterministic pseudo-random bytes.
std::string randomBytes(std::size_t size, unsigned seed);

}  // namespace vel::test
