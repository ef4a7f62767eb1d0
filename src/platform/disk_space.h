#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace vel::platform {

// Free bytes on the volume that holds `path`; nullopt when it cannot be measured.
std::optional<std::uint64_t> freeDiskSpace(const std::filesystem::path& path);

// The mount point of the volume that holds `path` (the "drive" of messages).
std::filesystem::path volumeOf(const std::filesystem::path& path);

}  // namespace vel::platform
