#pragma once

#include <filesystem>

namespace vel::platform {

// A file is read-only when its owner may not write it.
bool IsReadOnlyFile(const std::filesystem::path& path);

// Gives the owner write permission; returns false when the file stays read-only.
bool MakeFileWritable(const std::filesystem::path& path);

}  // namespace vel::platform
