#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "metadata/grid_table.h"

namespace vel::finder {

inline constexpr int kProfileColumnWidth = 150;
inline constexpr const char* kProfileNameHeader = "Meta Property ";
inline constexpr const char* kProfileValueHeader = "Search Value";

// The profile folder of a program folder.
std::filesystem::path profileFolder(const std::filesystem::path& programFolder);
// The file of a profile: its name with ".vlpf" in the profile folder.
std::filesystem::path profileFile(const std::filesystem::path& programFolder,
                                  const std::string& name);
// The part of a file name before its first ".".
std::string profileName(const std::filesystem::path& file);

// The profile names of the "*.vlpf" files in the profile folder, in name order; none when the
// folder cannot be listed.
std::vector<std::string> listProfiles(const std::filesystem::path& programFolder);

// Empties the grid's cells and reads the profile file into it; then sets the header cells and
// the first column's width and removes the rows whose trimmed name is empty. Throws
// metadata::GridFileError; the grid then holds what was read.
void loadSearchProfile(metadata::GridTable& grid, const std::filesystem::path& file);
// Writes the whole grid, header row included. Throws metadata::GridFileError.
void saveSearchProfile(const metadata::GridTable& grid, const std::filesystem::path& file);

// The (name, value) cells of rows 1 and on.
std::vector<std::pair<std::string, std::string>> profileRows(const metadata::GridTable& grid);

}  // namespace vel::finder
