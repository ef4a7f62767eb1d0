#pragma once
// The zip of a VERS V3 object, read without trusting it: every entry name, size and ratio is
// checked before anything is read, and each entry's bytes are streamed, never held whole.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/errors.h"

namespace vel::vers {

// A VERS V3 object that cannot be read: not a zip, damaged, or beyond the reader's bounds.
class V3Error : public engine::VelError {
  public:
    using engine::VelError::VelError;
};

struct V3ZipLimits {
    std::uint64_t maxEntries = 1'000'000;
    std::uint64_t maxTotalSize = std::uint64_t{1} << 42;  // 4 TiB of decoded content
    // A larger entry may not decode to more than maxRatio times its stored size.
    std::uint64_t ratioFloor = 1 << 20;
    std::uint64_t maxRatio = 1000;
    std::size_t maxNameLength = 4096;
};

struct V3Entry {
    std::string name;  // below the object's folder: "docs/minutes.txt"
    std::uint64_t index = 0;
    std::uint64_t size = 0;
    std::uint64_t compressedSize = 0;
    bool folder = false;
};

// Receives an entry's bytes in order.
using V3ByteSink = std::function<void(const char* data, std::size_t size)>;

// An entry's decoded bytes, pulled in order; the same checks as V3Zip::read.
class V3EntryStream {
  public:
    ~V3EntryStream();
    V3EntryStream(const V3EntryStream&) = delete;
    V3EntryStream& operator=(const V3EntryStream&) = delete;
    // Up to `size` bytes; 0 only at the end. Throws V3Error.
    std::size_t read(char* data, std::size_t size);

  private:
    friend class V3Zip;
    V3EntryStream(void* file, const V3Entry& entry, std::string shownName);
    void* file_;
    std::uint64_t size_;
    std::uint64_t done_ = 0;
    std::string shown_;
};

class V3Zip {
  public:
    // Opens `path` (a regular file) and checks its directory; throws V3Error saying what is
    // wrong: an entry outside the one top folder, an unsafe or repeated name, a protected entry,
    // sizes past the limits or a ratio that only a zip bomb has.
    explicit V3Zip(const std::filesystem::path& path, const V3ZipLimits& limits = {});
    ~V3Zip();
    V3Zip(const V3Zip&) = delete;
    V3Zip& operator=(const V3Zip&) = delete;

    const std::filesystem::path& path() const { return path_; }
    const std::string& topFolder() const { return top_; }  // "NAME.veo"
    const std::vector<V3Entry>& entries() const { return entries_; }
    const V3Entry* find(std::string_view name) const;

    // Streams the entry's decoded bytes to `sink`; throws V3Error when its data is damaged
    // (CRC, compressed data) or is not as long as the directory says.
    void read(const V3Entry& entry, const V3ByteSink& sink) const;
    // The entry as a stream; only one stream of a zip is read at a time.
    std::unique_ptr<V3EntryStream> open(const V3Entry& entry) const;
    // The whole entry, for the small fixed files; throws V3Error past `maxSize`.
    std::string readSmall(const V3Entry& entry, std::size_t maxSize) const;

  private:
    struct Archive;
    std::filesystem::path path_;
    std::unique_ptr<Archive> archive_;
    std::string top_;
    std::vector<V3Entry> entries_;
    std::map<std::string, std::size_t, std::less<>> byName_;
};

// Why `name` (an entry's name below the top folder) is no safe relative path, or empty.
std::string v3EntryNameProblem(std::string_view name);

// True when `path` is a zip with an entry "NAME.veo/VEOContent.xml": a VERS V3 object, or a
// damaged one that its reader will explain. Reads only the zip's directory; false for anything
// that is no zip. Throws engine::IoError when the file cannot be read.
bool isVersV3File(const std::filesystem::path& path);

}  // namespace vel::vers
