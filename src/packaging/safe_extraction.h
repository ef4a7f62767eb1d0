#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vel::packaging {

// Identifiers come from packages, that is from outside. They are split on both "\" and "/" so
// that packages made on Windows extract here, and every part is checked before it names
// anything on disk.

std::string withTrailingSeparator(std::string folder);

// The file name: the text after the last "\" or "/".
std::string identifierFileName(std::string_view identifier);
// The folder part with its trailing separator, as written.
std::string identifierFolder(std::string_view identifier);
// The folder part without its root ("C:\", "\\server\share\" or a leading "/"), as written.
std::string folderBelowRoot(std::string_view identifier);

// Why `name` is not a plain file name on this system, or empty when it is one.
std::string plainNameProblem(std::string_view name);

// Where a file goes below the destination: the folder names (none without `keepFolders`) and the
// file name; or, in `refusal`, why the identifier may not be extracted (a ".." that would
// climb out of the destination, a part that is no plain name).
struct ExtractTarget {
    std::vector<std::string> folders;
    std::string name;
    std::string refusal;
};
ExtractTarget extractTargetFor(std::string_view identifier, bool keepFolders);

// Creates the target's folders below `destination` one level at a time, never passing through a
// symbolic link or anything but a folder. `creating` is told of each folder before it is made.
struct FolderOutcome {
    enum Kind { Ready, Refused, Failed } kind = Ready;
    std::filesystem::path folder;  // the output folder, or the one that failed
    std::string reason;
};
FolderOutcome prepareFolders(const std::filesystem::path& destination,
                             const std::vector<std::string>& folders,
                             const std::function<void(const std::filesystem::path&)>& creating);

// Puts a finished scratch file in place of `target` by renaming it there: a symbolic link at
// the target is replaced, never written through; a folder there is refused. A regular file that
// is replaced gives its permission bits. Throws engine::IoError.
void putInPlace(const std::filesystem::path& scratch, const std::filesystem::path& target);

}  // namespace vel::packaging
