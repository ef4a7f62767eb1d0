#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "finder/metadata_check.h"

namespace vel::finder {

struct SearchOptions {
    std::filesystem::path location;
    bool recurse = true;
    std::vector<Criterion> criteria;
    bool exact = false;
    // Files read at once. Disks and caches answer several readers faster than one, and the
    // results keep the order of a single walk whatever this is.
    int readers = 8;
    // Symbolic links below the location (to files or folders) are followed only when asked:
    // otherwise the walk never leaves the location.
    bool followLinks = false;
};

struct SearchProgress {
    std::uint64_t found = 0;    // package files handed to the readers
    std::uint64_t checked = 0;  // files whose check is done
    std::uint64_t matched = 0;
    std::uint64_t unreadable = 0;  // files not read or not packages, folders not listed
};

// Receives the search's reports, all on the thread that called searchPackages.
class SearchObserver {
  public:
    virtual ~SearchObserver() = default;
    // One call per matching package, in the order the walk found them.
    virtual void matched(const std::filesystem::path& path) = 0;
    virtual void progress(const SearchProgress&) {}
    // Asked before each file and each folder.
    virtual bool cancelled() { return false; }
};

enum class SearchOutcome { Finished, Cancelled };

using FileCheck = std::function<CheckResult(const std::filesystem::path&)>;

// Walks the location (and its subfolders when asked) for files whose extension is ".xmlp" in
// any letter case and checks each. Only regular files are opened: pipes, devices, sockets and
// (unless followed) links named like packages are counted as skipped, as is what cannot be
// listed or read, and a folder that is no longer the one listed. Folders on the system's pseudo
// file systems (proc, sysfs, ...) are never walked. With links followed, folders reached twice
// are walked once. On cancel, the matches reported so far stand and no more follow.
SearchOutcome searchPackages(const SearchOptions& options, SearchObserver& observer);
// The same with the check of one file replaced (tests slow it down or make it fail).
SearchOutcome searchPackages(const SearchOptions& options, SearchObserver& observer,
                             const FileCheck& check);

}  // namespace vel::finder
