#pragma once

#include <filesystem>

namespace vel::engine {

// The path itself when no file has that name; otherwise stem + "1" + extension, stem + "2" +
// extension, ... where the extension is the text from the last "." of the file name on.
std::filesystem::path MakeUniqueFileName(const std::filesystem::path& path);

// The n-th name of that sequence: the path itself for 0, else stem + n + extension.
std::filesystem::path numberedFileName(const std::filesystem::path& path, unsigned long long n);

}  // namespace vel::engine
