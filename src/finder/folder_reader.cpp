/*
 * Lists the entries of one folder for the finder. A POSIX version works on an open descriptor and
 * a Windows version on std::filesystem iterators. open first checks that the path is a folder and
 * that its device and inode identity equals the one the parent's listing gave; on Linux it also
 * rejects pseudo file systems. Only after Listed does next hand out entries, each classified and,
 * for folders, given the identity the next open must find again. When next returns false, failed()
 * tells an error apart from the end.
 */
#include "finder/folder_reader.h"

#include <cerrno>

#ifdef _WIN32
#include <system_error>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/vfs.h>
#endif
#endif

namespace vel::finder {

namespace fs = std::filesystem;

namespace {

#if defined(__linux__)
// File systems that only show the kernel's state: walking them reads devices and endless files
// and never finds a package.
std::optional<std::string> pseudoFileSystemName(long type) {
    // The file system's type is compared, after conversion to unsigned long, against each value
    // here in turn. A value that matches no row means an ordinary file system.
    static constexpr struct {
        unsigned long magic;
        const char* name;
    } kPseudo[] = {
        {0x9fa0, "proc"},
        {0x62656572, "sysfs"},
        {0x1cd1, "devpts"},
        {0x64626720, "debugfs"},
        {0x74726163, "tracefs"},
        {0x73636673, "securityfs"},
        {0x27e0eb, "cgroup"},
        {0x63677270, "cgroup2"},
        {0xcafe4a11, "bpf"},
        {0x6165676c, "pstore"},
        {0x62656570, "configfs"},
        {0x65735543, "fusectl"},
        {0x42494e4d, "binfmt_misc"},
        {0x19800202, "mqueue"},
        {0xde5e81e4, "efivarfs"},
        {0xf97cff8c, "selinuxfs"},
        {0x43415d53, "smackfs"},
        {0x6e736673, "nsfs"},
    };
    for (const auto& fs : kPseudo) {
        if (static_cast<unsigned long>(type) == fs.magic) {
            return fs.name;
        }
    }
    return std::nullopt;
}
#endif

}  // namespace

#ifndef _WIN32

// The descriptor is owned alone until fdopendir succeeds; from then on the DIR stream owns it.
struct FolderReader::State {
    int fd = -1;
    DIR* dir = nullptr;
    platform::FileIdentity identity;
    bool followLinks = false;
    bool failed = false;
};

FolderReader::FolderReader() : state_(std::make_unique<State>()) {}

// Closing the stream also closes its descriptor, so only one of the two is closed. An open that
// failed partway still has its descriptor released here.
FolderReader::~FolderReader() {
    if (state_->dir != nullptr) {
        ::closedir(state_->dir);
    } else if (state_->fd >= 0) {
        ::close(state_->fd);
    }
}

FolderReader::Opened FolderReader::open(const fs::path& folder,
                                        const std::optional<platform::FileIdentity>& expected,
                                        bool followLinks) {
    state_->followLinks = followLinks;
    // The folder the user named (no `expected`) is always followed. A child folder is followed
    // through a link only with `followLinks`, otherwise O_NOFOLLOW makes the open fail.
    const bool followThis = !expected || followLinks;
    // Non-blocking: a name that became a pipe or device since it was listed answers at once.
    state_->fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY |
                                            (followThis ? 0 : O_NOFOLLOW));
    if (state_->fd < 0) {
        return Opened::Failed;
    }
    struct stat info {};
    // fstat works on the descriptor rather than the path, so the checks and the later listing
    // concern the same object even if the name is swapped afterwards.
    if (::fstat(state_->fd, &info) != 0 || !S_ISDIR(info.st_mode)) {
        return Opened::Failed;
    }
    state_->identity = {static_cast<std::uint64_t>(info.st_dev),
                        static_cast<std::uint64_t>(info.st_ino)};
    // A folder whose device and inode differ from what the parent listed was replaced or had
    // something mounted on it since.
    if (expected && !(*expected == state_->identity)) {
        return Opened::Changed;
    }
#ifdef __linux__
    struct statfs system {};
    // A failing fstatfs does not block the listing; only a matched type returns SystemFileSystem.
    if (::fstatfs(state_->fd, &system) == 0 && pseudoFileSystemName(system.f_type)) {
        return Opened::SystemFileSystem;
    }
#endif
    state_->dir = ::fdopendir(state_->fd);
    if (state_->dir == nullptr) {
        return Opened::Failed;
    }
    return Opened::Listed;
}

const platform::FileIdentity& FolderReader::identity() const {
    return state_->identity;
}

bool FolderReader::next(FolderEntry& entry) {
    for (;;) {
        // readdir returns null both at the end and on an error, so errno is cleared first and only
        // a non-zero value marks a failure.
        errno = 0;
        const dirent* d = ::readdir(state_->dir);
        if (d == nullptr) {
            state_->failed = errno != 0;
            return false;
        }
        const std::string_view name = d->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        entry.name.assign(name);
        entry.identity = {};
        unsigned char type = d->d_type;
        const bool link = type == DT_LNK;
        if (link && !state_->followLinks) {
            entry.type = EntryType::Link;
            return true;
        }
        // Folders need their identity (a mount point's is not the one in the listing); links
        // and entries of unknown type need the type of what they are.
        if (type == DT_DIR || type == DT_UNKNOWN || link) {
            struct stat info {};
            // The lookup is relative to the folder's descriptor. If it fails (a dangling link, a
            // loop, or an entry removed since listing), the entry is reported as Missing and the
            // listing goes on.
            const int flags = state_->followLinks ? 0 : AT_SYMLINK_NOFOLLOW;
            if (::fstatat(state_->fd, d->d_name, &info, flags) != 0) {
                entry.type = EntryType::Missing;
                return true;
            }
            entry.identity = {static_cast<std::uint64_t>(info.st_dev),
                              static_cast<std::uint64_t>(info.st_ino)};
            // With links not followed, an entry of unknown type can still turn out to be a link
            // here.
            entry.type = S_ISDIR(info.st_mode)   ? EntryType::Folder
                         : S_ISREG(info.st_mode) ? EntryType::File
                         : S_ISLNK(info.st_mode) ? EntryType::Link
                                                 : EntryType::Other;
            return true;
        }
        // Regular files need no stat; pipes, sockets and devices become Other.
        entry.type = type == DT_REG ? EntryType::File : EntryType::Other;
        return true;
    }
}

bool FolderReader::failed() const {
    return state_->failed;
}

// Looks the path up by name, unlike open, which asks its own descriptor. A failing statfs gives
// nothing.
std::optional<std::string> systemFileSystem(const fs::path& folder) {
#ifdef __linux__
    struct statfs system {};
    if (::statfs(folder.c_str(), &system) == 0) {
        return pseudoFileSystemName(system.f_type);
    }
#endif
    (void)folder;
    return std::nullopt;
}

#else

// Windows has no pseudo file systems to keep out of; links are reparse points, which the
// listing reports as symbolic links.
struct FolderReader::State {
    // The iterator already stands on the first entry once built, so `first` makes next skip the
    // increment on its first call.
    fs::directory_iterator it;
    platform::FileIdentity identity;
    bool followLinks = false;
    bool failed = false;
    bool first = true;
};

FolderReader::FolderReader() : state_(std::make_unique<State>()) {}
FolderReader::~FolderReader() = default;

FolderReader::Opened FolderReader::open(const fs::path& folder,
                                        const std::optional<platform::FileIdentity>& expected,
                                        bool followLinks) {
    state_->followLinks = followLinks;
    std::error_code error;
    // A link where a child folder was listed counts as Changed before any identity is read.
    if (expected && !followLinks && fs::is_symlink(fs::symlink_status(folder, error))) {
        return Opened::Changed;
    }
    const auto identity = platform::fileIdentity(folder);
    if (!identity) {
        return Opened::Failed;
    }
    state_->identity = *identity;
    if (expected && !(*expected == *identity)) {
        return Opened::Changed;
    }
    state_->it = fs::directory_iterator(folder, error);
    // An iterator that cannot be built means the folder cannot be listed.
    return error ? Opened::Failed : Opened::Listed;
}

const platform::FileIdentity& FolderReader::identity() const {
    return state_->identity;
}

bool FolderReader::next(FolderEntry& entry) {
    std::error_code error;
    if (!state_->first) {
        state_->it.increment(error);
    }
    state_->first = false;
    if (error) {
        state_->failed = true;
        return false;
    }
    // The default-constructed iterator is the end of the listing.
    if (state_->it == fs::directory_iterator()) {
        return false;
    }
    const fs::directory_entry& found = *state_->it;
    entry.name = found.path().filename().string();
    entry.identity = {};
    const bool link = found.is_symlink(error);
    if (link && !state_->followLinks) {
        entry.type = EntryType::Link;
        return true;
    }
    // fs::status follows links, so a dangling or looping link fails here and is reported as
    // Missing.
    const fs::file_status status = fs::status(found.path(), error);
    if (error) {
        entry.type = EntryType::Missing;
        return true;
    }
    entry.type = fs::is_directory(status)      ? EntryType::Folder
                 : fs::is_regular_file(status) ? EntryType::File
                                               : EntryType::Other;
    // Only folders get an identity; if it cannot be read, the identity stays empty.
    if (entry.type == EntryType::Folder) {
        if (const auto identity = platform::fileIdentity(found.path())) {
            entry.identity = *identity;
        }
    }
    return true;
}

bool FolderReader::failed() const {
    return state_->failed;
}

// Windows has no pseudo file systems, so nothing is ever named.
std::optional<std::string> systemFileSystem(const fs::path&) {
    return std::nullopt;
}

#endif

}  // namespace vel::finder
