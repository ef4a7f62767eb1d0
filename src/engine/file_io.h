#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vel::engine {

// Reads and writes go through buffers of this size: small system calls dominate otherwise.
inline constexpr std::size_t kIoBufferSize = 256 * 1024;

// A file opened for reading, closed when the object goes. Errors throw IoError.
class InputFile {
  public:
    explicit InputFile(const std::filesystem::path& path);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Reads up to `size` bytes; 0 only at the end of the file.
    std::size_t read(char* data, std::size_t size);
    // Reads up to `size` bytes at `offset`; on most systems the file position stays as it was.
    std::size_t readAt(char* data, std::size_t size, std::uint64_t offset);
    // Reads until `size` bytes or the end of the file.
    std::size_t readFull(char* data, std::size_t size);
    std::uint64_t size() const;
    // Whether what was opened is a folder (which opens, but cannot be read).
    bool isFolder() const;
    const std::filesystem::path& path() const { return path_; }
    int descriptor() const { return fd_; }

  private:
    std::filesystem::path path_;
    int fd_ = -1;
};

// How OutputFile picks a name that no file has yet: `wanted` first, then stem + n + extension as
// MakeUniqueFileName numbers them, each created exclusively, so that a file of another process
// or of the user is never opened, and two processes never get the same name. `next`, when
// given, is where the numbering starts (0: `wanted` itself) and receives the number after the
// one taken, so that a caller taking many names does not test the earlier ones again.
struct UniqueName {
    unsigned long long* next = nullptr;
    // Permission bits of the new file before the umask; scratch files stay the owner's.
    unsigned mode = 0600;
};

// A file created (or truncated) for writing through a buffer. Every write is checked: a failed
// write throws IoError, and close() reports a failed flush. The destructor closes quietly; an
// object that was not closed must not be taken as complete.
class OutputFile {
  public:
    explicit OutputFile(const std::filesystem::path& path);
    // Creates a new file under a fresh name; path() tells which. Throws IoError.
    OutputFile(const std::filesystem::path& wanted, UniqueName how);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void write(const char* data, std::size_t size);
    void write(std::string_view text) { write(text.data(), text.size()); }
    // Allocates room for the expected size up front, so that the file system lays the file out
    // in one piece; close() trims what was not written.
    void reserve(std::uint64_t size);
    // Copies the whole of `input` and returns the number of bytes copied.
    std::uint64_t copyFrom(InputFile& input);
    // Copies up to `length` bytes of `input` from `offset` on (fewer at its end), without
    // moving the input's own position where the system allows.
    std::uint64_t copyRange(InputFile& input, std::uint64_t offset, std::uint64_t length);
    // Writes over bytes already written at `offset` (a header whose sizes are known only at
    // the end); the position for write() stays where it was.
    void writeAt(std::uint64_t offset, const char* data, std::size_t size);
    void close();
    std::uint64_t bytesWritten() const { return written_; }
    const std::filesystem::path& path() const { return path_; }

  private:
    void flushBuffer();
    void writeRaw(const char* data, std::size_t size);

    std::filesystem::path path_;
    int fd_ = -1;
    std::string buffer_;
    std::uint64_t written_ = 0;
    std::uint64_t reserved_ = 0;
};

// Writes a file under a temporary name beside its target and puts it in place only on commit(),
// so that a failed or interrupted write never leaves a truncated file at the target nor destroys
// the file that was there. The temporary file goes on every other path out. The new file keeps
// the permission bits (and, where the writer may, the owner) of the one it replaces. A target that
// exists and is not a regular file (a device, a FIFO, a link such as /dev/stdout) is written in
// place instead: replacing it would put a plain file where the user's device or link was.
class ReplacingOutputFile {
  public:
    // What a symbolic link at the target means: the file it names is replaced (the user's link
    // to their file), or the link itself is (a name in a folder of ours, where a link may have
    // been planted to make us write elsewhere).
    enum class LinkAtTarget { WriteThrough, Replace };
    explicit ReplacingOutputFile(const std::filesystem::path& target,
                                 LinkAtTarget links = LinkAtTarget::WriteThrough);
    ~ReplacingOutputFile();

    OutputFile& file() { return *file_; }
    // Closes the temporary file and renames it over the target; throws IoError on failure.
    void commit();
    // The same, but only where no file stands at the target by then, checked and done in one
    // step; false (the temporary file removed) when one does.
    bool commitIfAbsent();

  private:
    std::filesystem::path target_;
    std::filesystem::path temporary_;
    std::optional<OutputFile> file_;
    std::optional<std::filesystem::perms> keepPermissions_;
    std::optional<std::pair<unsigned, unsigned>> keepOwner_;
    bool inPlace_ = false;
    bool committed_ = false;
};

// Removes a file if it exists; never throws. A scratch file it removes is forgotten.
void removeFileQuietly(const std::filesystem::path& path);

// Scratch files of this process: each file created under a fresh name (createUniqueFile,
// TemporaryFile, the temporary file of ReplacingOutputFile) is noted until it is removed or put
// in place, so that a program stopped from outside can remove what it had begun.
void noteScratchFile(const std::filesystem::path& path);
void forgetScratchFile(const std::filesystem::path& path);
// A folder made for a file still being written: a stop removes it after the files, while empty.
void noteScratchFolder(const std::filesystem::path& path);
void forgetScratchFolder(const std::filesystem::path& path);
// Removes every scratch file still noted; returns how many there were. Safe from any thread.
std::size_t removeNotedScratchFiles();

// Creates an empty file under `wanted` or the first free name after it (see UniqueName) and
// returns the name taken. Throws IoError when no file can be created there.
std::filesystem::path createUniqueFile(const std::filesystem::path& wanted, unsigned mode = 0600);

// A scratch file created by this process (see createUniqueFile), deleted on every path out of
// the scope that owns it. Only files made this way are deleted: a file that happened to have
// the wanted name is left alone.
class TemporaryFile {
  public:
    explicit TemporaryFile(const std::filesystem::path& wanted) : path_(createUniqueFile(wanted)) {}
    ~TemporaryFile() { removeFileQuietly(path_); }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// A scratch file that never has a name in any folder: the system removes it when the process
// ends, however it ends, so nothing it held is left behind after a crash or kill -9. It lives
// in the system's temporary folder (memory where the system offers no nameless files there),
// never in the program folder. path() opens it again, for as long as the object lives.
class AnonymousFile {
  public:
    AnonymousFile();
    ~AnonymousFile();
    AnonymousFile(const AnonymousFile&) = delete;
    AnonymousFile& operator=(const AnonymousFile&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    int fd_ = -1;
    std::filesystem::path path_;
};

// The size of a file, or nullopt when it cannot be read.
std::optional<std::uint64_t> fileSize(const std::filesystem::path& path);

// Writes a whole file from memory, through OutputFile.
void writeWholeFile(const std::filesystem::path& path, std::string_view content);

// Reads a whole (small) file into memory.
std::string readWholeFile(const std::filesystem::path& path);

// Test hook: every OutputFile write fails once this many bytes in total have been written by
// all output files since the limit was set, as a full disk would. nullopt lifts the limit.
void setWriteFailureAfter(std::optional<std::uint64_t> bytes);

}  // namespace vel::engine
