#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/file_identity.h"

namespace vel::finder {

enum class EntryType { Folder, File, Link, Other, Missing };

struct FolderEntry {
    std::string name;  // as the system gives it (bytes on POSIX)
    // Folder, File or Other (pipes, devices, sockets) for the entry itself, or for what a link
    // names when links are followed; Link for a link that is not; Missing for a dangling link or
    // one that loops.
    EntryType type = EntryType::Other;
    platform::FileIdentity identity;  // for folders: what opening it later must find again
};

// Lists one folder, opened by handle so that what is listed is what was checked: the folder
// must be the one seen in its parent's listing (no link or other folder swapped in since), and
// folders of the system's own pseudo file systems (proc, sysfs and the like) are not listed.
class FolderReader {
  public:
    enum class Opened { Listed, Failed, SystemFileSystem, Changed };

    FolderReader();
    ~FolderReader();
    FolderReader(const FolderReader&) = delete;
    FolderReader& operator=(const FolderReader&) = delete;

    // `expected`: the identity the parent's listing gave; the folder itself is then not
    // followed through a link unless `followLinks`. Without it (the folder the user named),
    // links are followed.
    Opened open(const std::filesystem::path& folder,
                const std::optional<platform::FileIdentity>& expected, bool followLinks);
    const platform::FileIdentity& identity() const;
    // The next entry ("." and ".." left out); false at the end or on a failure (then failed()).
    bool next(FolderEntry& entry);
    bool failed() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// The name of the pseudo file system (such as "proc" or "sysfs") that holds `folder`, or
// nothing for an ordinary one or one that cannot be told.
std::optional<std::string> systemFileSystem(const std::filesystem::path& folder);

}  // namespace vel::finder
