/*
 * Low-level file I/O over raw descriptors. InputFile reads, OutputFile buffers its writes,
 * ReplacingOutputFile writes a side file and moves it into place on commit, and AnonymousFile
 * gives a nameless scratch file. Files created under fresh names go into a process-wide scratch
 * registry. removeNotedScratchFiles deletes whatever is still listed there, and commit and
 * removeFileQuietly take names off the list. A global write budget, set by setWriteFailureAfter,
 * makes writes fail with ENOSPC after a given number of bytes, which imitates a full disk. Each
 * thread keeps one spare write buffer that is reused across OutputFile objects.
 */
#include "engine/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#if defined(__linux__)
#include <sys/mman.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <unordered_set>
#include <vector>

#include "engine/errors.h"
#include "engine/unique_file_name.h"

#if defined(_WIN32)
#include <io.h>
// On Windows these names map to the CRT's wide-path calls. VEL_BINARY turns off the CRT's newline
// translation there and is 0 elsewhere.
#define VEL_OPEN ::_wopen
#define VEL_READ ::_read
#define VEL_WRITE ::_write
#define VEL_CLOSE ::_close
#define VEL_BINARY O_BINARY
#else
#include <unistd.h>
#define VEL_OPEN ::open
#define VEL_READ ::read
#define VEL_WRITE ::write
#define VEL_CLOSE ::close
#define VEL_BINARY 0
#endif

namespace fs = std::filesystem;

namespace vel::engine {

namespace {

// The all-ones value means no budget is set, so every write passes.
constexpr std::uint64_t kNoLimit = ~std::uint64_t{0};
std::atomic<std::uint64_t> gWriteBudget{kNoLimit};

std::string systemError(int error) {
    return std::generic_category().message(error);
}

// Takes `size` bytes from the injected write budget; false when the disk is "full".
bool takeWriteBudget(std::size_t size) {
    std::uint64_t budget = gWriteBudget.load(std::memory_order_relaxed);
    if (budget == kNoLimit) {
        return true;
    }
    // A write larger than what remains zeroes the budget, so every later nonempty write fails too.
    // For example, a budget of 100 and a write of 150 gives false and leaves the budget at 0.
    if (budget < size) {
        gWriteBudget.store(0);
        return false;
    }
    gWriteBudget.store(budget - size);
    return true;
}

// Opens a new file exclusively under the first free name of the sequence; throws IoError.
int openUnique(const fs::path& wanted, UniqueName how, fs::path& chosen) {
    // Numbering resumes from *how.next when it is given, so repeated calls skip names already
    // probed, and it is left one past the name used. For example, with next 3 and names 3 and 4
    // taken, name 5 is opened and next becomes 6.
    for (unsigned long long n = how.next != nullptr ? *how.next : 0;;) {
        chosen = numberedFileName(wanted, n);
        // O_EXCL makes an existing name fail with EEXIST instead of being reused, so the
        // descriptor returned always refers to a newly created file.
        const int fd = VEL_OPEN(chosen.c_str(), O_WRONLY | O_CREAT | O_EXCL | VEL_BINARY,
                                static_cast<int>(how.mode));
        if (fd >= 0) {
            // The name is recorded before it is returned, so a later removeNotedScratchFiles
            // deletes it even if the caller never finishes.
            noteScratchFile(chosen);
            if (how.next != nullptr) {
                *how.next = n + 1;
            }
            return fd;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EEXIST) {
            throw IoError("Cannot create " + chosen.string() + ": " + systemError(errno));
        }
        ++n;
    }
}

// One write buffer per thread is kept between output files, so that writing many small files
// does not allocate (and fault in) a fresh buffer for each.
thread_local std::string tSpareBuffer;

// Takes this thread's kept buffer if there is one, which leaves the spare slot empty, and then
// makes sure it holds at least kIoBufferSize.
std::string takeSpareBuffer() {
    std::string buffer;
    buffer.swap(tSpareBuffer);
    buffer.clear();
    buffer.reserve(kIoBufferSize);
    return buffer;
}

// A buffer is kept only if its capacity lies between one and two times kIoBufferSize and the slot
// does not already hold a full-size buffer. A buffer that has grown larger is freed instead.
void keepSpareBuffer(std::string& buffer) {
    if (buffer.capacity() >= kIoBufferSize && buffer.capacity() <= 2 * kIoBufferSize &&
        tSpareBuffer.capacity() < kIoBufferSize) {
        buffer.clear();
        tSpareBuffer.swap(buffer);
    }
}

}  // namespace

// nullopt removes the limit. A value of 0 makes the next nonempty write fail.
void setWriteFailureAfter(std::optional<std::uint64_t> bytes) {
    gWriteBudget.store(bytes ? *bytes : kNoLimit);
}

InputFile::InputFile(const fs::path& path) : path_(path) {
    fd_ = VEL_OPEN(path.c_str(), O_RDONLY | VEL_BINARY);
    if (fd_ < 0) {
        throw IoError("Cannot open " + path.string() + " for reading: " + systemError(errno));
    }
}

InputFile::~InputFile() {
    if (fd_ >= 0) {
        VEL_CLOSE(fd_);
    }
}

std::size_t InputFile::read(char* data, std::size_t size) {
    for (;;) {
        // Each call reads at most 1 GiB, because the Windows CRT takes an unsigned count. A short
        // read is returned as it is, 0 means end of file, and EINTR is retried.
        const auto n =
            VEL_READ(fd_, data, static_cast<unsigned>(std::min<std::size_t>(size, 1u << 30)));
        if (n >= 0) {
            return static_cast<std::size_t>(n);
        }
        if (errno != EINTR) {
            throw IoError("Cannot read " + path_.string() + ": " + systemError(errno));
        }
    }
}

std::size_t InputFile::readAt(char* data, std::size_t size, std::uint64_t offset) {
    for (;;) {
#if defined(_WIN32)
        // Windows has no pread, so this seeks and then reads, which moves the descriptor's
        // position. pread on POSIX leaves the position alone.
        if (::_lseeki64(fd_, static_cast<__int64>(offset), SEEK_SET) < 0) {
            throw IoError("Cannot read " + path_.string() + ": " + systemError(errno));
        }
        const auto n =
            VEL_READ(fd_, data, static_cast<unsigned>(std::min<std::size_t>(size, 1u << 30)));
#else
        const auto n =
            ::pread(fd_, data, std::min<std::size_t>(size, 1u << 30), static_cast<off_t>(offset));
#endif
        if (n >= 0) {
            return static_cast<std::size_t>(n);
        }
        if (errno != EINTR) {
            throw IoError("Cannot read " + path_.string() + ": " + systemError(errno));
        }
    }
}

// Loops because read may return fewer bytes than asked. A total below `size` means the file ended.
std::size_t InputFile::readFull(char* data, std::size_t size) {
    std::size_t total = 0;
    while (total < size) {
        const std::size_t n = read(data + total, size - total);
        if (n == 0) {
            break;
        }
        total += n;
    }
    return total;
}

std::uint64_t InputFile::size() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        throw IoError("Cannot read the size of " + path_.string() + ": " + systemError(errno));
    }
    return static_cast<std::uint64_t>(st.st_size);
}

bool InputFile::isFolder() const {
    struct stat st {};
    return ::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode);
}

OutputFile::OutputFile(const fs::path& path) : path_(path) {
    // O_TRUNC empties an existing file, and the writes go into it directly with no side file.
    fd_ = VEL_OPEN(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | VEL_BINARY, 0666);
    if (fd_ < 0) {
        throw IoError("Cannot create " + path.string() + ": " + systemError(errno));
    }
    buffer_ = takeSpareBuffer();
}

// openUnique fills path_ with the name it actually opened.
OutputFile::OutputFile(const fs::path& wanted, UniqueName how) {
    fd_ = openUnique(wanted, how, path_);
    buffer_ = takeSpareBuffer();
}

// Buffered bytes are not written here and close errors are not seen; only close() flushes and
// reports them.
OutputFile::~OutputFile() {
    if (fd_ >= 0) {
        VEL_CLOSE(fd_);
    }
    keepSpareBuffer(buffer_);
}

// The whole size is taken from the budget before any byte is written. The loop then covers partial
// writes in pieces of at most 1 GiB.
void OutputFile::writeRaw(const char* data, std::size_t size) {
    if (!takeWriteBudget(size)) {
        throw IoError("Cannot write " + path_.string() + ": " + systemError(ENOSPC));
    }
    while (size > 0) {
        const auto n =
            VEL_WRITE(fd_, data, static_cast<unsigned>(std::min<std::size_t>(size, 1u << 30)));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw IoError("Cannot write " + path_.string() + ": " + systemError(errno));
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

void OutputFile::flushBuffer() {
    if (!buffer_.empty()) {
        writeRaw(buffer_.data(), buffer_.size());
        buffer_.clear();
    }
}

// Take N as kIoBufferSize. Data that fits is appended to the buffer. Otherwise the buffer is
// flushed, and a piece of at least N goes straight to the file while a smaller one starts the new
// buffer. written_ counts accepted bytes, buffered ones included.
void OutputFile::write(const char* data, std::size_t size) {
    if (fd_ < 0) {
        throw IoError("Cannot write " + path_.string() + ": the file is closed");
    }
    if (buffer_.size() + size <= kIoBufferSize) {
        buffer_.append(data, size);
    } else {
        flushBuffer();
        if (size >= kIoBufferSize) {
            writeRaw(data, size);
        } else {
            buffer_.append(data, size);
        }
    }
    written_ += size;
}

std::uint64_t OutputFile::copyFrom(InputFile& input) {
    return copyRange(input, 0, ~std::uint64_t{0});
}

std::uint64_t OutputFile::copyRange(InputFile& input, std::uint64_t offset, std::uint64_t length) {
    // The buffer is flushed first so its bytes land before the copied ones, because the copy
    // bypasses the buffer.
    flushBuffer();
    std::uint64_t copied = 0;
#if defined(__linux__)
    // The kernel copies without passing the bytes through this process. Injected write
    // failures need the plain loop, which counts every byte.
    if (gWriteBudget.load() == kNoLimit) {
        loff_t from = static_cast<loff_t>(offset);
        while (copied < length) {
            const std::size_t step =
                static_cast<std::size_t>(std::min<std::uint64_t>(length - copied, 1u << 30));
            // A null output offset makes the kernel use and advance fd_'s own position, which is
            // where later writeRaw calls continue.
            const ssize_t n = ::copy_file_range(input.descriptor(), &from, fd_, nullptr, step, 0);
            if (n > 0) {
                copied += static_cast<std::uint64_t>(n);
                continue;
            }
            // A result of 0 means the input ended before `length` bytes were copied.
            if (n == 0) {
                written_ += copied;
                return copied;
            }
            if (errno == EINTR) {
                continue;
            }
            // The buffered fallback is used only when no byte has been copied yet. Once some bytes
            // have moved, any error throws.
            if (copied == 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS ||
                                errno == EOPNOTSUPP || errno == EBADF)) {
                break;  // not supported between these files: copy through the buffer
            }
            throw IoError("Cannot write " + path_.string() + ": " + systemError(errno));
        }
        if (copied == length) {
            written_ += copied;
            return copied;
        }
    }
#endif
    auto chunk = std::make_unique<char[]>(kIoBufferSize);
    while (copied < length) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(length - copied, kIoBufferSize));
        // readAt gives an explicit offset, so the input's own position does not matter here.
        const std::size_t n = input.readAt(chunk.get(), want, offset + copied);
        if (n == 0) {
            break;
        }
        writeRaw(chunk.get(), n);
        copied += n;
    }
    written_ += copied;
    return copied;
}

// Overwrites bytes in place, as when patching a header, so written_ is unchanged. The buffer is
// flushed first so earlier appends are in the file before the patch.
void OutputFile::writeAt(std::uint64_t offset, const char* data, std::size_t size) {
    flushBuffer();
    if (!takeWriteBudget(size)) {
        throw IoError("Cannot write " + path_.string() + ": " + systemError(ENOSPC));
    }
    while (size > 0) {
#if defined(_WIN32)
        // The position is saved and restored so that later appends still continue at the end.
        const __int64 position = ::_lseeki64(fd_, 0, SEEK_CUR);
        const bool moved = ::_lseeki64(fd_, static_cast<__int64>(offset), SEEK_SET) >= 0;
        const auto n = moved ? VEL_WRITE(fd_, data, static_cast<unsigned>(size)) : -1;
        ::_lseeki64(fd_, position, SEEK_SET);
#else
        const auto n = ::pwrite(fd_, data, size, static_cast<off_t>(offset));
#endif
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw IoError("Cannot write " + path_.string() + ": " + systemError(errno));
        }
        data += n;
        offset += static_cast<std::uint64_t>(n);
        size -= static_cast<std::size_t>(n);
    }
}

// Space is reserved only beyond what has already been written. reserved_ lets close trim the
// unused tail: reserve 1 MB, write 600 KB, and close truncates the file to 600 KB.
void OutputFile::reserve(std::uint64_t size) {
#if defined(__linux__)
    // Only a hint: a file system without the call still gets the whole file written.
    if (size > written_ && ::posix_fallocate(fd_, 0, static_cast<off_t>(size)) == 0) {
        reserved_ = size;
    }
#else
    (void)size;
#endif
}

void OutputFile::close() {
    if (fd_ < 0) {
        return;
    }
    flushBuffer();
    if (reserved_ > written_ && ::ftruncate(fd_, static_cast<off_t>(written_)) != 0) {
        throw IoError("Cannot write " + path_.string() + ": " + systemError(errno));
    }
    // fd_ is cleared before closing, so a failed close is neither retried nor repeated by the
    // destructor, and a second close() returns at once.
    const int fd = fd_;
    fd_ = -1;
    if (VEL_CLOSE(fd) != 0) {
        throw IoError("Cannot write " + path_.string() + ": " + systemError(errno));
    }
}

// There are three outcomes. An existing file that is not regular, such as a device or pipe, is
// written in place. A regular or absent target gets a side file with a unique name based on
// "<target>.~part". On Replace a link at the target is itself replaced.
ReplacingOutputFile::ReplacingOutputFile(const fs::path& target, LinkAtTarget links)
    : target_(target) {
#if defined(_WIN32)
    (void)links;
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(target, ec);
    const bool exists = !ec && fs::exists(status);
    const bool replacing = exists && fs::is_regular_file(status);
    if (replacing) {
        keepPermissions_ = status.permissions();
    }
#else
    // One look at the target tells its kind, permissions and owner.
    struct stat st {};
    bool exists = ::lstat(target.c_str(), &st) == 0;
    if (exists && S_ISLNK(st.st_mode) && links == LinkAtTarget::Replace) {
        exists = false;  // the new file takes the link's place
    } else if (exists && S_ISLNK(st.st_mode)) {
        // A link to a file (or to nothing yet) is written through: the file it names is replaced
        // like any other, so a failed write never leaves it cut off, and the link stays. A link
        // to a device or a pipe (/dev/stdout) is written in place below.
        fs::path resolved = target;
        bool link = true;
        // Follows the chain by hand for at most 40 hops. A relative link is resolved against the
        // link's own folder, so "a" pointing to "sub/b" gives "<folder of a>/sub/b".
        for (int hops = 0; link && hops < 40; ++hops) {  // a loop of links stays unresolved
            std::error_code ec;
            const fs::path next = fs::read_symlink(resolved, ec);
            if (ec) {
                break;
            }
            resolved = next.is_absolute() ? next : resolved.parent_path() / next;
            link = fs::is_symlink(fs::symlink_status(resolved, ec));
        }
        struct stat real {};
        // stat follows the whole chain. When nothing is found there (a dangling link), the new
        // file is still created where the chain ends.
        const bool named = ::stat(target.c_str(), &real) == 0;
        // The target is redirected only when the chain ended on a non-link that is regular or
        // missing. Otherwise the link stays the target, and a link to a device is written in place
        // below.
        if (!link && (!named || S_ISREG(real.st_mode))) {
            target_ = resolved;
            exists = named;
            st = real;
        }
    }
    const bool replacing = exists && S_ISREG(st.st_mode);
    if (replacing) {
        // The old file's permission bits and owner are saved so the replacement gets them at
        // commit.
        keepPermissions_ = static_cast<fs::perms>(st.st_mode & 07777);
        keepOwner_ = {st.st_uid, st.st_gid};
    }
#endif
    if (exists && !replacing) {
        inPlace_ = true;
        file_.emplace(target);
        return;
    }
    // Until it is complete the new file is the owner's alone: it may hold decrypted data that
    // the file it replaces kept from others.
    file_.emplace(fs::path(target_.string() + ".~part"),
                  UniqueName{nullptr, replacing ? 0600u : 0666u});
    temporary_ = file_->path();
}

// Resetting file_ closes the descriptor before the side file is removed; the target is never
// touched.
ReplacingOutputFile::~ReplacingOutputFile() {
    if (!committed_ && !inPlace_) {
        file_.reset();
        removeFileQuietly(temporary_);
    }
}

// The order is close (flush, trim, surface write errors), then owner, then permissions, then
// rename. The rename comes last, so the target only ever holds a complete file.
void ReplacingOutputFile::commit() {
    file_->close();
    if (inPlace_) {
        committed_ = true;
        return;
    }
    std::error_code ec;
#if !defined(_WIN32)
    // Best effort: only a privileged writer can give the file back to another owner, and
    // anyone else's new file is theirs anyway.
    if (keepOwner_ && (keepOwner_->first != ::geteuid() || keepOwner_->second != ::getegid())) {
        [[maybe_unused]] const int ignored =
            ::chown(temporary_.c_str(), keepOwner_->first, keepOwner_->second);
    }
#endif
    if (keepPermissions_) {
        // Replace sets exactly the old bits, overriding the 0600 the side file was created with.
        fs::permissions(temporary_, *keepPermissions_, fs::perm_options::replace, ec);
        if (ec) {
            throw IoError("Cannot set the permissions of " + temporary_.string() + ": " +
                          ec.message());
        }
    }
    // The side file sits in the target's folder, so this is a rename within one folder.
    fs::rename(temporary_, target_, ec);
    if (ec) {
        throw IoError("Cannot replace " + target_.string() + ": " + ec.message());
    }
    // After the rename the name belongs to the target, so it leaves the scratch list; otherwise
    // removeNotedScratchFiles would delete the new file.
    forgetScratchFile(temporary_);
    committed_ = true;
}

// Never overwrites an existing target. In place there is nothing to create, so the result is
// false.
bool ReplacingOutputFile::commitIfAbsent() {
    if (inPlace_) {
        file_.reset();
        committed_ = true;
        return false;
    }
    file_->close();
#if defined(__linux__)
    // renameat2 with RENAME_NOREPLACE moves the file only if the target name is free. EINVAL or
    // ENOSYS means it is unsupported, and the code falls through to link.
    if (::renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE) ==
        0) {
        forgetScratchFile(temporary_);
        committed_ = true;
        return true;
    }
    // When the target exists, the side file remains and the destructor removes it.
    if (errno == EEXIST) {
        return false;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        throw IoError("Cannot create " + target_.string() + ": " + systemError(errno));
    }
#endif
#if !defined(_WIN32)
    // A file system without the one-step rename: a hard link is made only where no name is.
    if (::link(temporary_.c_str(), target_.c_str()) == 0) {
        removeFileQuietly(temporary_);
        committed_ = true;
        return true;
    }
    if (errno == EEXIST) {
        return false;
    }
    throw IoError("Cannot create " + target_.string() + ": " + systemError(errno));
#else
    std::error_code ec;
    // On Windows the target's existence is checked first, and then the file is committed as usual.
    if (fs::exists(target_, ec)) {
        return false;
    }
    commit();
    return true;
#endif
}

// Creates an empty file under the first free name, closes it and returns the name. The name stays
// on the scratch list until forgotten.
fs::path createUniqueFile(const fs::path& wanted, unsigned mode) {
    fs::path chosen;
    const int fd = openUnique(wanted, UniqueName{nullptr, mode}, chosen);
    VEL_CLOSE(fd);
    return chosen;
}

// Errors are ignored, and the name comes off the scratch list either way.
void removeFileQuietly(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
    forgetScratchFile(path);
}

namespace {

// This one mutex guards both the file list and the folder list.
std::mutex gScratchMutex;
// Never destroyed: a stop from outside may come while static objects are being torn down.
std::unordered_set<std::string>& scratchFiles() {
    static auto* files = new std::unordered_set<std::string>;
    return *files;
}
std::vector<std::string>& scratchFolders() {
    static auto* folders = new std::vector<std::string>;
    return *folders;
}

}  // namespace

void noteScratchFile(const fs::path& path) {
    const std::lock_guard lock(gScratchMutex);
    scratchFiles().insert(path.string());
}

void forgetScratchFile(const fs::path& path) {
    const std::lock_guard lock(gScratchMutex);
    scratchFiles().erase(path.string());
}

void noteScratchFolder(const fs::path& path) {
    const std::lock_guard lock(gScratchMutex);
    scratchFolders().push_back(path.string());
}

void forgetScratchFolder(const fs::path& path) {
    const std::lock_guard lock(gScratchMutex);
    auto& folders = scratchFolders();
    folders.erase(std::remove(folders.begin(), folders.end(), path.string()), folders.end());
}

// Returns how many listed files were actually removed. Folders are tried in reverse order of
// noting; rmdir fails on a folder that is not empty.
std::size_t removeNotedScratchFiles() {
    const std::lock_guard lock(gScratchMutex);
    std::size_t count = 0;
    for (const std::string& path : scratchFiles()) {
        std::error_code ec;
        count += fs::remove(path, ec) ? 1 : 0;
    }
    scratchFiles().clear();
    // Innermost first; a folder that holds anything stays.
    auto& folders = scratchFolders();
    for (auto at = folders.rbegin(); at != folders.rend(); ++at) {
        ::rmdir(at->c_str());
    }
    folders.clear();
    return count;
}

// A missing or unreadable file gives nullopt instead of throwing.
std::optional<std::uint64_t> fileSize(const fs::path& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec) {
        return std::nullopt;
    }
    return size;
}

void writeWholeFile(const fs::path& path, std::string_view content) {
    OutputFile out(path);
    // close is called explicitly because the destructor neither flushes the buffer nor reports
    // errors.
    out.write(content);
    out.close();
}

std::string readWholeFile(const fs::path& path) {
    InputFile in(path);
    std::string content;
    // Read in place at the size the file has, so that a large file is not copied as the string
    // grows; a file that grows meanwhile (or a pipe, which has no size) is read on to its end.
    std::size_t size = static_cast<std::size_t>(in.size());
    constexpr std::size_t kStep = 65536;
    for (;;) {
        const std::size_t at = content.size();
        // For example, a 10-byte file: the string grows to 65536, 10 bytes are read, it shrinks to
        // 10, and 10 < 65536 ends the loop.
        content.resize(at + std::max(size, kStep));
        const std::size_t n = in.readFull(content.data() + at, content.size() - at);
        content.resize(at + n);
        // For a 200000-byte file, the first read fills all 200000, so size drops to 0 and one more
        // 65536-byte read returns 0 to confirm the end.
        if (n == 0 || content.size() < at + std::max(size, kStep)) {
            break;
        }
        size = 0;
    }
    return content;
}

}  // namespace vel::engine

namespace vel::engine {

// On Linux an O_TMPFILE file in the temp folder has no name and disappears at close. Where that
// folder's file system lacks O_TMPFILE, a memory-backed memfd is used instead.
AnonymousFile::AnonymousFile() {
#if defined(__linux__)
    std::error_code ec;
    const fs::path folder = fs::temp_directory_path(ec);
    if (!ec) {
        fd_ = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    }
    if (fd_ < 0) {
        fd_ = ::memfd_create("velmora-scratch", MFD_CLOEXEC);
    }
    if (fd_ < 0) {
        throw IoError("Cannot create a scratch file: " + systemError(errno));
    }
    // The /proc path lets code that opens files by name reach the nameless file through this
    // descriptor.
    path_ = "/proc/self/fd/" + std::to_string(fd_);
#else
    std::error_code ec;
    // Elsewhere the file gets a real unique name. If no temp folder is found, the error code
    // leaves an empty folder, so the name is relative to the current folder.
    path_ = createUniqueFile(fs::temp_directory_path(ec) / "~velmora-scratch");
#endif
}

// On Linux, closing the descriptor frees the nameless file; elsewhere the named file is removed.
AnonymousFile::~AnonymousFile() {
#if defined(__linux__)
    VEL_CLOSE(fd_);
#else
    removeFileQuietly(path_);
#endif
}

}  // namespace vel::engine
