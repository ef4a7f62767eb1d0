#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace vel::finder {

enum class PackageKind { None, Native, FirstGeneration, Veo };

struct PackageHeader {
    PackageKind kind = PackageKind::None;
    // Native: the text before the first <DocumentEncoding>, or before the root's end tag when the
    // package has no file entries; first generation: before the embed marker; empty for a VEO,
    // a self-closed native root, and when no marker comes.
    std::string header;
    // Native: the root ended (or closed itself) before any file entry.
    bool withoutEntries = false;
    bool veo = false;
    // The file could not be opened or read, or its header ran past the cap; kind is None.
    bool unreadable = false;
};

// Files are read in blocks of this size, and only until the header is complete.
inline constexpr std::size_t kHeaderBlockSize = 2048;
// No header is collected beyond this; a longer one is taken as damage (or an attack), so one
// stray file cannot hold megabytes per reader.
inline constexpr std::size_t kMaxHeaderBytes = std::size_t{4} << 20;

// Fills `buffer` with up to `size` bytes; 0 at the end. Throws on a read failure.
using ByteSource = std::function<std::size_t(char* buffer, std::size_t size)>;

// Reads the head of a package file just far enough to tell its kind and take its header. Only a
// regular file is read: it is opened without blocking, so a pipe or device put at the path is
// unreadable at once; without `followLinks` a symbolic link at the path is unreadable too.
PackageHeader ReadPackageHeader(const std::filesystem::path& path,
                                std::size_t cap = kMaxHeaderBytes, bool followLinks = true);
// The same over any byte source (tests and the fuzzer feed text from memory).
PackageHeader readPackageHeaderFrom(const ByteSource& source, std::size_t cap = kMaxHeaderBytes);
PackageHeader readPackageHeaderText(std::string_view content, std::size_t cap = kMaxHeaderBytes);

}  // namespace vel::finder
