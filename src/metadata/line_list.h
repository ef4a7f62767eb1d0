#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vel::metadata {

// Lookup data files and the schema name list: one entry per line. Reading accepts CR LF, LF
// or CR line ends; writing puts CR LF after every line, the last one included.
// Both throw engine::IoError.
std::vector<std::string> loadLines(const std::filesystem::path& path);
void saveLines(const std::vector<std::string>& lines, const std::filesystem::path& path);

}  // namespace vel::metadata
