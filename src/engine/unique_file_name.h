#pragma once

#include <filesystem>

namespace vel::engine {

// The path itself when no file has that name; otherwise stem + "1" + extension, stem + "2" +
// extension, ... where the extension is the text from the last "." of the file name on.
std::filesystem::path MakeUniqueFileName(const std::filesystem::path& path);

}  // namespace vel::engine
