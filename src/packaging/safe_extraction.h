#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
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

// A folder of the destination, opened once: what lies below it is opened, created and renamed
// through this handle, so that a folder swapped for a link after it was checked is never
// followed. Throws engine::IoError with the system's reason.
class OpenFolder {
  public:
    // Opens the folder the user named (a link the user named is theirs to follow).
    static std::shared_ptr<OpenFolder> open(const std::filesystem::path& path);
    ~OpenFolder();
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;

    // The child folder `name`, never through a symbolic link; created when missing (then
    // `created` is set, and `creating` was told first). Null with `refusal` set when something
    // else stands there ("Cannot ..." with the system's reason when it could not be made).
    std::shared_ptr<OpenFolder> child(const std::string& name, bool create, bool& created,
                                      std::string& refusal,
                                      const std::function<void()>& creating = {}) const;
    // A path to `name` inside this very folder, whatever its own path names by now.
    std::filesystem::path entryPath(const std::string& name) const;
    // Creates an empty file of a fresh name beginning with `prefix` (mode 0600) and returns it.
    std::string createScratch(const std::string& prefix) const;
    // Renames `from` to `to` inside this folder: a link at `to` is replaced, never written
    // through; a folder there is refused. A regular file that is replaced gives its permission
    // bits; a new file gets those of any new file of the user's. Throws engine::IoError.
    void putInPlace(const std::string& from, const std::string& to) const;
    // Removes an entry of this folder, quietly.
    void remove(const std::string& name) const;
    // Removes the child folder `name` when it is empty.
    void removeEmptyFolder(const std::string& name) const;
    // The device and file number of `name` here, without following a link at it.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> identityOf(
        const std::string& name) const;
    // Scratch files of ours that an earlier run on this machine left when it was killed
    // (its process is gone): removed; their names come back.
    std::vector<std::string> removeStaleScratch() const;
    const std::filesystem::path& shownPath() const { return shown_; }

  private:
    OpenFolder(int fd, std::filesystem::path shown) : fd_(fd), shown_(std::move(shown)) {}
    int fd_ = -1;
    std::filesystem::path shown_;
};

// The prefix of this process's scratch files: a later run recognises those of a process that
// is gone by it, and never touches those of one that still runs.
std::string scratchPrefix();

// Opens (creating where missing) the target's folders below `destination`, one level at a time
// by handle, never passing through a symbolic link or anything but a folder. `creating` is told
// of each folder before it is made; `made` receives the names of those made (outermost first).
struct OpenedFolders {
    enum Kind { Ready, Refused, Failed } kind = Ready;
    std::shared_ptr<OpenFolder> folder;  // the output folder, when Ready
    std::filesystem::path path;          // its path, or that of the one that failed
    std::string reason;
    std::vector<std::shared_ptr<OpenFolder>> parents;  // each folder made, with its parent
    std::vector<std::string> made;
};
OpenedFolders openFolders(const std::shared_ptr<OpenFolder>& destination,
                          const std::vector<std::string>& folders,
                          const std::function<void(const std::filesystem::path&)>& creating);
// Removes the folders openFolders made, innermost first, as far as they are empty.
void removeMadeFolders(const OpenedFolders& opened);
// Keeps them: a file is in place there now, and a stop must not take them.
void keepMadeFolders(const OpenedFolders& opened);

// Puts a finished scratch file in place of `target` by renaming it there: a symbolic link at
// the target is replaced, never written through; a folder there is refused. A regular file that
// is replaced gives its permission bits. Throws engine::IoError.
void putInPlace(const std::filesystem::path& scratch, const std::filesystem::path& target);

// What one extraction run remembers of the folders it writes into: each folder's stale scratch
// files are swept the first time the run meets it, and a second file for a name the run already
// wrote there gets NAME-2, NAME-3, ...
class ExtractionTargets {
  public:
    // The scratch files removed from the folder, the first time it is met; nothing after.
    std::vector<std::string> sweepOnce(const OpenFolder& folder);
    // `name`, or the first NAME-n this run has not written in the folder.
    std::string freeName(const OpenFolder& folder, const std::string& name) const;
    void noteWritten(const OpenFolder& folder, const std::string& name);

  private:
    std::set<std::tuple<std::uint64_t, std::uint64_t, std::string>> written_;
    std::set<std::pair<std::uint64_t, std::uint64_t>> swept_;
};

}  // namespace vel::packaging
