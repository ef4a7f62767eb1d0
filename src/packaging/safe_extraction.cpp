/*
 * Turns identifiers taken from packages into checked folder and file names below a destination,
 * then writes extracted files there without following a symbolic link the package could have
 * planted. extractTargetFor splits an identifier on either separator, drops its root, and refuses
 * ".." or any part that is not a plain name. The folders are then made either by path
 * (prepareFolders) or by open handle (openFolders, through OpenFolder::child), and a finished
 * scratch file is renamed over its target by a putInPlace. OpenFolder keeps a directory
 * descriptor, so creating, renaming and removing below it go through that descriptor rather than
 * through a path that could be swapped. Scratch names carry the host and process id, so a later
 * run can sweep those of a dead process; ExtractionTargets remembers, per folder identity, what
 * one run has swept and written.
 */
#include "packaging/safe_extraction.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "engine/errors.h"
#include "engine/file_io.h"

namespace fs = std::filesystem;

namespace vel::packaging {

namespace {

mode_t userFileMode() {
    // Read once, before any thread that could create files runs beside the change.
    static const mode_t mode = [] {
        // The umask can only be read by replacing it, so 022 is set briefly and the old mask is
        // restored on the next line. With a mask of 027, 0666 & ~027 gives 0640.
        const mode_t mask = ::umask(022);
        ::umask(mask);
        return static_cast<mode_t>(0666 & ~mask);
    }();
    return mode;
}

bool isSeparator(char c) {
    return c == '\\' || c == '/';
}

std::size_t lastSeparator(std::string_view text) {
    return text.find_last_of("\\/");
}

// The length of the identifier's root: a drive ("C:" and its separator), a share
// ("\\server\share\") or leading separators.
std::size_t rootLength(std::string_view id) {
    // Two leading separators mark a share, and two name parts (server, then share) are skipped,
    // each with its separator when one follows. For "\\srv\docs\a\" the root is "\\srv\docs\", so
    // 11 is returned.
    if (id.size() >= 2 && isSeparator(id[0]) && isSeparator(id[1])) {
        std::size_t at = 2;
        for (int part = 0; part < 2; ++part) {
            while (at < id.size() && !isSeparator(id[at])) {
                ++at;
            }
            if (at < id.size()) {
                ++at;
            }
        }
        return at;
    }
    std::size_t at = 0;
    // Otherwise a letter and a colon form a drive, and any run of separators after it, or at the
    // very start, also belongs to the root. "C:/x/" gives 3, "/a/" gives 1 and "C:x" gives 2.
    if (id.size() >= 2 && id[1] == ':' &&
        ((id[0] >= 'A' && id[0] <= 'Z') || (id[0] >= 'a' && id[0] <= 'z'))) {
        at = 2;
    }
    while (at < id.size() && isSeparator(id[at])) {
        ++at;
    }
    return at;
}

}  // namespace

std::string withTrailingSeparator(std::string folder) {
    // Only the preferred separator counts as trailing. An empty string becomes the separator
    // alone.
    if (folder.empty() || folder.back() != fs::path::preferred_separator) {
        folder += static_cast<char>(fs::path::preferred_separator);
    }
    return folder;
}

std::string identifierFileName(std::string_view identifier) {
    const std::size_t at = lastSeparator(identifier);
    // An identifier ending in a separator, such as "a/", yields an empty name, which
    // plainNameProblem then refuses.
    return std::string(at == std::string_view::npos ? identifier : identifier.substr(at + 1));
}

std::string identifierFolder(std::string_view identifier) {
    const std::size_t at = lastSeparator(identifier);
    // The separator is kept, so "x\y\z.txt" gives "x\y\". Without any separator the result is
    // empty.
    return at == std::string_view::npos ? std::string() : std::string(identifier.substr(0, at + 1));
}

std::string folderBelowRoot(std::string_view identifier) {
    const std::string folder = identifierFolder(identifier);
    // For "C:\data\a.txt" the folder is "C:\data\" and its root "C:\" is cut, which leaves
    // "data\".
    return folder.substr(std::min(rootLength(folder), folder.size()));
}

// The phrase returned is appended by callers after "The identifier " or "A folder name of the
// identifier " and before a full stop. The checks run in order, so a NUL gets its own message
// before the general control-character test. The 255 limit counts bytes, not characters.
std::string plainNameProblem(std::string_view name) {
    if (name.empty()) {
        return "has no file name";
    }
    if (name == "." || name == "..") {
        return "names \"" + std::string(name) + "\", which is not a plain file name";
    }
    if (name.find('\0') != std::string_view::npos) {
        return "holds a NUL character, which no file name may hold";
    }
    if (name.size() > 255) {
        return "has a name part longer than 255 bytes";
    }
    for (const char c : name) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            return "holds control characters, which no extracted file name may hold";
        }
    }
    return {};
}

// The file name is checked first, so a bad name refuses the identifier even when folders are not
// kept. With keepFolders, "C:\a\.\b\f.txt" gives the folders {"a", "b"} and the name "f.txt".
// Empty parts such as those in "a//b" are skipped, and a ".." anywhere refuses the whole
// identifier rather than being resolved.
ExtractTarget extractTargetFor(std::string_view identifier, bool keepFolders) {
    ExtractTarget target;
    target.name = identifierFileName(identifier);
    if (const std::string why = plainNameProblem(target.name); !why.empty()) {
        target.refusal = "The identifier " + why + ".";
        return target;
    }
    if (!keepFolders) {
        return target;
    }
    const std::string below = folderBelowRoot(identifier);
    std::size_t start = 0;
    while (start < below.size()) {
        std::size_t end = start;
        while (end < below.size() && !isSeparator(below[end])) {
            ++end;
        }
        const std::string_view part = std::string_view(below).substr(start, end - start);
        // After the last part, start can pass the end by one, and the loop condition then ends the
        // walk.
        start = end + 1;
        if (part.empty() || part == ".") {
            continue;
        }
        if (part == "..") {
            target.refusal =
                "The identifier's folder names hold \"..\", which would place the file outside "
                "the destination.";
            return target;
        }
        if (const std::string why = plainNameProblem(part); !why.empty()) {
            target.refusal = "A folder name of the identifier " + why + ".";
            return target;
        }
        target.folders.emplace_back(part);
    }
    return target;
}

// Each level is examined with symlink_status, which does not follow a link, before the walk
// descends into it, and an existing folder is reused. With no folders, the destination itself is
// returned as Ready.
FolderOutcome prepareFolders(const fs::path& destination, const std::vector<std::string>& folders,
                             const std::function<void(const fs::path&)>& creating) {
    FolderOutcome outcome;
    fs::path at = destination;
    for (const std::string& part : folders) {
        at /= part;
        std::error_code ec;
        const fs::file_status status = fs::symlink_status(at, ec);
        if (fs::is_symlink(status)) {
            return {
                FolderOutcome::Refused, at,
                "A symbolic link stands at " + at.string() + "; nothing is extracted through it."};
        }
        if (fs::exists(status)) {
            if (!fs::is_directory(status)) {
                return {FolderOutcome::Refused, at, at.string() + " is not a folder."};
            }
            continue;
        }
        creating(at);
        // When create_directory reports false but a folder now stands there, it was made in the
        // meantime and the walk goes on. Failed carries an empty reason.
        if (!fs::create_directory(at, ec) && !fs::is_directory(fs::symlink_status(at, ec))) {
            return {FolderOutcome::Failed, at, {}};
        }
    }
    outcome.folder = at;
    return outcome;
}

void putInPlace(const fs::path& scratch, const fs::path& target) {
    std::error_code ec;
    // The status is taken without following a link. A link at the target is therefore neither a
    // folder nor a regular file: the scratch file gets the user's default mode, and the rename
    // replaces the link itself.
    const fs::file_status status = fs::symlink_status(target, ec);
    if (fs::is_directory(status)) {
        throw engine::IoError(target.string() + " is a folder; the file was not put in its place.");
    }
    fs::permissions(
        scratch,
        fs::is_regular_file(status) ? status.permissions() : static_cast<fs::perms>(userFileMode()),
        ec);
    // The rename reuses ec and clears it on success, so a failure to set permissions is never
    // reported. Only a failed rename throws.
    fs::rename(scratch, target, ec);
    if (ec) {
        throw engine::IoError("Cannot put the file in place at " + target.string() + ": " +
                              ec.message());
    }
}

namespace {

std::string reasonOf(int error) {
    return std::generic_category().message(error);
}

std::string hostTag() {
    // The buffer is zeroed and one byte short is passed, so the name stays terminated even when it
    // is truncated.
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') {
        return "host";
    }
    std::string tag;
    for (const char* c = host; *c != '\0' && tag.size() < 32; ++c) {
        const bool plain = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') ||
                           (*c >= '0' && *c <= '9') || *c == '.';
        // Every character other than letters, digits and '.' becomes '_'. A '-' in the host name
        // therefore cannot appear in the tag, and removeStaleScratch can read the pid after the
        // next dash. The tag is capped at 32 characters.
        tag += plain ? *c : '_';
    }
    return tag;
}

}  // namespace

std::string scratchPrefix() {
    // On host "build-01" with pid 4321 the prefix is "~velmora-build_01-4321-". It is computed
    // once per process.
    static const std::string prefix =
        "~velmora-" + hostTag() + "-" + std::to_string(::getpid()) + "-";
    return prefix;
}

std::shared_ptr<OpenFolder> OpenFolder::open(const fs::path& path) {
    // O_DIRECTORY makes anything but a folder fail. There is no O_NOFOLLOW, so a link the user
    // named is followed.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        throw engine::IoError("Cannot open the folder " + path.string() + ": " + reasonOf(errno));
    }
    return std::shared_ptr<OpenFolder>(new OpenFolder(fd, path));
}

OpenFolder::~OpenFolder() {
    ::close(fd_);
}

std::shared_ptr<OpenFolder> OpenFolder::child(const std::string& name, bool create, bool& created,
                                              std::string& refusal,
                                              const std::function<void()>& creating) const {
    created = false;
    const fs::path shown = shown_ / name;
    // There are at most two passes: open the child; if nothing stands there, make it and loop to
    // open it. An EEXIST from mkdirat, meaning another process made it first, also leads to the
    // second open.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd = ::openat(fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            return std::shared_ptr<OpenFolder>(new OpenFolder(fd, shown));
        }
        const int error = errno;
        struct stat st {};
        if (::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            refusal = S_ISLNK(st.st_mode) ? "A symbolic link stands at " + shown.string() +
                                                "; nothing is extracted through it."
                                          : shown.string() + " is not a folder.";
            // A folder that exists but could not be opened is a failure, not a refusal, so its
            // message starts with "Cannot", as openFolders expects when it tells the two apart.
            if (S_ISDIR(st.st_mode)) {
                refusal = "Cannot open the folder " + shown.string() + ": " + reasonOf(error);
            }
            return nullptr;
        }
        if (!create || attempt > 0) {
            refusal = "Cannot open the folder " + shown.string() + ": " + reasonOf(error);
            return nullptr;
        }
        if (creating) {
            creating();
        }
        // The 0777 mode is reduced by the process umask.
        if (::mkdirat(fd_, name.c_str(), 0777) == 0) {
            created = true;
        } else if (errno != EEXIST) {
            refusal = "Cannot create the folder " + shown.string() + ": " + reasonOf(errno);
            return nullptr;
        }
    }
    return nullptr;
}

fs::path OpenFolder::entryPath(const std::string& name) const {
#if defined(__linux__)
    // On Linux, /proc/self/fd/N names the folder held by the descriptor even after that folder is
    // moved or renamed. Elsewhere the shown path is used. The same name always gives the same
    // path, so noteScratchFile and forgetScratchFile match up.
    return fs::path("/proc/self/fd/" + std::to_string(fd_)) / name;
#else
    return shown_ / name;
#endif
}

std::string OpenFolder::createScratch(const std::string& prefix) const {
    // The names prefix0.~part, prefix1.~part and so on are tried in turn. O_CREAT|O_EXCL never
    // reuses a name that is taken, a link included; only EEXIST moves on to the next number, and
    // any other error throws at once.
    for (unsigned n = 0; n < 100000; ++n) {
        const std::string name = prefix + std::to_string(n) + ".~part";
        const int fd =
            ::openat(fd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            // The file is closed at once and recorded under its entryPath. putInPlace and remove
            // forget it again.
            engine::noteScratchFile(entryPath(name));
            return name;
        }
        if (errno != EEXIST) {
            throw engine::IoError("Cannot create a file in " + shown_.string() + ": " +
                                  reasonOf(errno));
        }
    }
    throw engine::IoError("Cannot create a file in " + shown_.string() + ": no free name.");
}

void OpenFolder::putInPlace(const std::string& from, const std::string& to) const {
    struct stat st {};
    mode_t mode = userFileMode();
    if (::fstatat(fd_, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISDIR(st.st_mode)) {
            throw engine::IoError((shown_ / to).string() +
                                  " is a folder; the file was not put in its place.");
        }
        // The mask 07777 keeps setuid, setgid and sticky bits as well as the permissions. A link
        // or other non-regular entry gets the user's default file mode instead.
        mode = S_ISREG(st.st_mode) ? st.st_mode & 07777 : userFileMode();
    }
    if (::fchmodat(fd_, from.c_str(), mode, 0) != 0) {
        // The file keeps the owner-only mode it was created with: the safe side, and the
        // extraction itself has not failed.
    }
    // renameat replaces a link at `to` rather than writing through it. The scratch name is
    // forgotten only after a successful rename, so a failure leaves it recorded.
    if (::renameat(fd_, from.c_str(), fd_, to.c_str()) != 0) {
        throw engine::IoError("Cannot put the file in place at " + (shown_ / to).string() + ": " +
                              reasonOf(errno));
    }
    engine::forgetScratchFile(entryPath(from));
}

void OpenFolder::remove(const std::string& name) const {
    ::unlinkat(fd_, name.c_str(), 0);
    engine::forgetScratchFile(entryPath(name));
}

void OpenFolder::removeEmptyFolder(const std::string& name) const {
    ::unlinkat(fd_, name.c_str(), AT_REMOVEDIR);
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> OpenFolder::identityOf(
    const std::string& name) const {
    struct stat st {};
    // This returns the device and inode number as fstatat reports them, or nullopt when it fails.
    // Called with "." it identifies the folder itself, whatever path reached it.
    if (::fstatat(fd_, name.c_str(), &st, 0) != 0) {
        return std::nullopt;
    }
    return std::pair<std::uint64_t, std::uint64_t>(st.st_dev, st.st_ino);
}

std::vector<std::string> OpenFolder::removeStaleScratch() const {
    std::vector<std::string> removed;
    // Only files from this host's tag are considered, because a pid means nothing across machines.
    const std::string ours = "~velmora-" + hostTag() + "-";
    // A second descriptor is opened because fdopendir takes ownership of it and closedir closes
    // it, while fd_ must stay open.
    const int fd = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return removed;
    }
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return removed;
    }
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (!name.starts_with(ours)) {
            continue;
        }
        const std::string_view rest = name.substr(ours.size());
        const std::size_t dash = rest.find('-');
        // At most 9 digits are read, so the pid cannot overflow a long. "~velmora-box-77-3.~part"
        // yields pid 77.
        if (dash == 0 || dash == std::string_view::npos || dash > 9) {
            continue;
        }
        long pid = 0;
        bool digits = true;
        for (const char c : rest.substr(0, dash)) {
            digits = digits && c >= '0' && c <= '9';
            pid = pid * 10 + (c - '0');
        }
        if (!digits || pid <= 0 || pid == ::getpid()) {
            continue;
        }
        // ESRCH means no such process exists. EPERM means one exists under another user, so its
        // files are kept.
        if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
            stale.emplace_back(name);
        }
    }
    ::closedir(dir);
    // Names are collected first and deleted only after closedir, so the listing is not changed
    // while it is read. Each is checked again, without following links, to be a regular file
    // before unlinking.
    for (const std::string& name : stale) {
        struct stat st {};
        if (::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            ::unlinkat(fd_, name.c_str(), 0) == 0) {
            removed.push_back(name);
        }
    }
    return removed;
}

OpenedFolders openFolders(const std::shared_ptr<OpenFolder>& destination,
                          const std::vector<std::string>& folders,
                          const std::function<void(const fs::path&)>& creating) {
    OpenedFolders opened;
    std::shared_ptr<OpenFolder> at = destination;
    // With no folder names, the destination itself is returned as Ready.
    for (const std::string& part : folders) {
        bool created = false;
        std::string refusal;
        const fs::path shown = at->shownPath() / part;
        std::shared_ptr<OpenFolder> next =
            at->child(part, true, created, refusal, [&creating, &shown] { creating(shown); });
        // The kind depends on the "Cannot" prefix that child gives to system failures. Folders
        // made before the failure stay listed in `made` for the caller to remove.
        if (!next) {
            opened.kind =
                refusal.starts_with("Cannot") ? OpenedFolders::Failed : OpenedFolders::Refused;
            opened.path = shown;
            opened.reason = refusal;
            return opened;
        }
        if (created) {
            // Each made folder is kept with its parent's handle, so it can later be removed
            // through that handle and not through a path.
            opened.parents.push_back(at);
            opened.made.push_back(part);
            engine::noteScratchFolder(shown);
        }
        at = next;
    }
    opened.folder = at;
    opened.path = at->shownPath();
    return opened;
}

void removeMadeFolders(const OpenedFolders& opened) {
    // The folders are removed innermost first, because an outer folder is empty only once the
    // inner one is gone. Each is forgotten even when its removal failed.
    for (std::size_t i = opened.made.size(); i-- > 0;) {
        opened.parents[i]->removeEmptyFolder(opened.made[i]);
        engine::forgetScratchFolder(opened.parents[i]->shownPath() / opened.made[i]);
    }
}

void keepMadeFolders(const OpenedFolders& opened) {
    for (std::size_t i = 0; i < opened.made.size(); ++i) {
        engine::forgetScratchFolder(opened.parents[i]->shownPath() / opened.made[i]);
    }
}

std::vector<std::string> ExtractionTargets::sweepOnce(const OpenFolder& folder) {
    const auto id = folder.identityOf(".");
    // The key is the folder's device and inode, so one folder reached by two paths is swept only
    // once. When the identity cannot be read, nothing is swept.
    if (!id || !swept_.insert(*id).second) {
        return {};
    }
    return folder.removeStaleScratch();
}

std::string ExtractionTargets::freeName(const OpenFolder& folder, const std::string& name) const {
    const auto id = folder.identityOf(".");
    if (!id) {
        return name;
    }
    std::string free = name;
    // If "report.pdf" was written, the next is "report-2.pdf", then "report-3.pdf". The stem and
    // extension come from the original name each time, so "a.tar.gz" becomes "a.tar-2.gz". Only
    // names this run wrote count, not files already on disk.
    for (unsigned n = 2; written_.count({id->first, id->second, free}) > 0; ++n) {
        const std::filesystem::path plain(name);
        free = plain.stem().string() + "-" + std::to_string(n) + plain.extension().string();
    }
    return free;
}

void ExtractionTargets::noteWritten(const OpenFolder& folder, const std::string& name) {
    // Without an identity nothing is recorded, so freeName for that folder returns names
    // unchanged.
    if (const auto id = folder.identityOf(".")) {
        written_.insert({id->first, id->second, name});
    }
}

}  // namespace vel::packaging
