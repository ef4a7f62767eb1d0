#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <unordered_set>

namespace vel::platform {

// What two names of one file share and two files never do: every spelling, hard link and
// symbolic link of a file gives the same identity.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t file = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The identity of the file `path` names, through symbolic links; nullopt when there is none.
std::optional<FileIdentity> fileIdentity(const std::filesystem::path& path);

// Whether two paths name one existing file.
bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b);

// The files a command reads, so that it can refuse to write over any of them, in constant time
// per output however many inputs a run has.
class FileIdentitySet {
  public:
    // A path that names no file is left out: nothing of it can be lost.
    void add(const std::filesystem::path& path);
    bool contains(const std::filesystem::path& path) const;
    bool containsIdentity(std::uint64_t device, std::uint64_t file) const {
        return files_.count(FileIdentity{device, file}) > 0;
    }

  private:
    struct Hash {
        std::size_t operator()(const FileIdentity& id) const {
            return std::hash<std::uint64_t>()(id.file * 0x9E3779B97F4A7C15ull ^ id.device);
        }
    };
    std::unordered_set<FileIdentity, Hash> files_;
};

}  // namespace vel::platform
