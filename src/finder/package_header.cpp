#include "finder/package_header.h"

#include <cerrno>
#include <cstdio>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "engine/errors.h"
#include "finder/string_lib.h"

namespace vel::finder {

namespace {

constexpr std::string_view kNativeRootStart = "<velmorapackage";
constexpr std::string_view kNativeRoot = "<velmorapackage>";
constexpr std::string_view kNativeRootEnd = "</velmorapackage>";
constexpr std::string_view kFirstGenerationRoot = "<quillbinder>";
constexpr std::string_view kVeoRoot = "<vers:VERSEncapsulatedObject";
constexpr std::string_view kEntryStart = "<DocumentEncoding>";
constexpr std::string_view kEmbedMarker = "<!-- WRENFDEMBEDFILE";

// Physical reads are larger than the logical blocks, which only decide where reading may stop:
// the first is one page, which holds most headers; later ones grow up to kMaxReadSize.
constexpr std::size_t kFirstReadSize = 4096;
constexpr std::size_t kMaxReadSize = 64 * 1024;

class HeaderReader {
  public:
    HeaderReader(const ByteSource& source, std::size_t cap) : source_(source), cap_(cap) {}

    // Appends the next block of at most kHeaderBlockSize bytes; false at the end of the file or
    // past the cap (then `overCap` is set).
    bool nextBlock() {
        if (pending_.size() - taken_ == 0 && !eof_) {
            readSize_ = readSize_ == 0 ? kFirstReadSize : std::min(readSize_ * 2, kMaxReadSize);
            pending_.resize(readSize_);
            std::size_t filled = 0;
            while (filled < readSize_) {
                const std::size_t n = source_(pending_.data() + filled, readSize_ - filled);
                if (n == 0) {
                    eof_ = true;
                    break;
                }
                filled += n;
            }
            pending_.resize(filled);
            taken_ = 0;
        }
        const std::size_t n = std::min(kHeaderBlockSize, pending_.size() - taken_);
        if (n == 0) {
            return false;
        }
        if (text_.size() + n > cap_) {
            overCap_ = true;
            return false;
        }
        const std::string_view block(pending_.data() + taken_, n);
        taken_ += n;
        text_ += block;
        lowered_ += asciiLower(block);
        return true;
    }

    bool overCap() const { return overCap_; }
    const std::string& text() const { return text_; }
    const std::string& lowered() const { return lowered_; }
    std::string takeText() { return std::move(text_); }

  private:
    const ByteSource& source_;
    std::size_t cap_;
    std::vector<char> pending_;
    std::size_t taken_ = 0;
    std::size_t readSize_ = 0;
    bool eof_ = false;
    bool overCap_ = false;
    std::string text_;
    std::string lowered_;
};

struct ReadFailed : engine::SilentStop {};

// Where the search for a marker may start again after new text arrived, so that each byte is
// looked at a bounded number of times.
std::size_t resumeAt(std::size_t searchedUpTo, std::size_t markerSize) {
    return searchedUpTo >= markerSize ? searchedUpTo - markerSize + 1 : 0;
}

std::optional<std::size_t> findFrom(const std::string& text, std::string_view marker,
                                    std::size_t from) {
    const std::size_t at = text.find(marker, from);
    return at == std::string::npos ? std::nullopt : std::optional(at);
}

// Whether the native root closes itself ("<velmoraPackage/>", blanks allowed before the "/").
bool selfClosedNativeRoot(const std::string& lowered) {
    for (std::size_t at = lowered.find(kNativeRootStart); at != std::string::npos;
         at = lowered.find(kNativeRootStart, at + 1)) {
        std::size_t i = at + kNativeRootStart.size();
        while (i < lowered.size() && (lowered[i] == ' ' || lowered[i] == '\t' ||
                                      lowered[i] == '\r' || lowered[i] == '\n')) {
            ++i;
        }
        if (lowered.compare(i, 2, "/>") == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

PackageHeader readPackageHeaderFrom(const ByteSource& source, std::size_t cap) {
    PackageHeader result;
    HeaderReader reader(source, cap);
    std::optional<std::size_t> nativeAt;
    std::size_t searched = 0;
    while (reader.nextBlock()) {
        const std::string& low = reader.lowered();
        nativeAt = findFrom(low, kNativeRootStart, resumeAt(searched, kNativeRootStart.size()));
        const bool found =
            nativeAt ||
            findFrom(low, kFirstGenerationRoot, resumeAt(searched, kFirstGenerationRoot.size())) ||
            findFrom(reader.text(), kVeoRoot, resumeAt(searched, kVeoRoot.size()));
        searched = low.size();
        if (found) {
            // The root's bracket must be in view to tell "<velmoraPackage>" from a root with
            // attributes, even when the name ends a block.
            if (nativeAt && *nativeAt + kNativeRootStart.size() == low.size()) {
                reader.nextBlock();
            }
            break;
        }
    }
    if (reader.overCap()) {
        result.unreadable = true;
        return result;
    }

    std::string_view entryMarker;
    // Where the root's end tag is looked for (lower-cased), native packages only.
    std::optional<std::size_t> rootEndFrom;
    if (const std::size_t root = reader.lowered().find(kNativeRoot); root != std::string::npos) {
        result.kind = PackageKind::Native;
        entryMarker = kEntryStart;
        rootEndFrom = root + kNativeRoot.size();
    } else if (selfClosedNativeRoot(reader.lowered())) {
        result.kind = PackageKind::Native;
        result.withoutEntries = true;
        return result;
    } else if (reader.lowered().find(kFirstGenerationRoot) != std::string::npos) {
        result.kind = PackageKind::FirstGeneration;
        entryMarker = kEmbedMarker;
    } else if (reader.text().find(kVeoRoot) != std::string::npos) {
        result.kind = PackageKind::Veo;
        result.veo = true;
        return result;
    } else {
        return result;
    }

    // The header ends at the first file entry or, in a package without any, at the root's end.
    std::size_t from = 0;
    for (;;) {
        const std::size_t entry = reader.text().find(entryMarker, from);
        const std::size_t rootEnd =
            rootEndFrom ? reader.lowered().find(kNativeRootEnd, std::max(*rootEndFrom, from))
                        : std::string::npos;
        if (entry != std::string::npos || rootEnd != std::string::npos) {
            result.withoutEntries = rootEnd < entry;
            std::string text = reader.takeText();
            text.resize(std::min(entry, rootEnd));
            result.header = std::move(text);
            return result;
        }
        from = resumeAt(reader.text().size(), std::max(entryMarker.size(), kNativeRootEnd.size()));
        if (!reader.nextBlock()) {
            break;
        }
    }
    if (reader.overCap()) {
        result.kind = PackageKind::None;
        result.unreadable = true;
    }
    return result;
}

PackageHeader readPackageHeaderText(std::string_view content, std::size_t cap) {
    std::size_t offset = 0;
    const ByteSource source = [&](char* buffer, std::size_t size) {
        const std::size_t n = std::min(size, content.size() - offset);
        std::copy_n(content.data() + offset, n, buffer);
        offset += n;
        return n;
    };
    return readPackageHeaderFrom(source, cap);
}

PackageHeader ReadPackageHeader(const std::filesystem::path& path, std::size_t cap,
                                bool followLinks) {
    PackageHeader unreadable;
    unreadable.unreadable = true;
#ifdef _WIN32
    (void)followLinks;
    struct Closer {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    std::unique_ptr<std::FILE, Closer> file(_wfopen(path.c_str(), L"rb"));
    if (!file) {
        return unreadable;
    }
    std::setvbuf(file.get(), nullptr, _IONBF, 0);
    const ByteSource source = [&](char* buffer, std::size_t size) {
        const std::size_t n = std::fread(buffer, 1, size, file.get());
        if (n == 0 && std::ferror(file.get())) {
            throw ReadFailed{};
        }
        return n;
    };
#else
    struct Descriptor {
        int fd;
        ~Descriptor() {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    };
    const Descriptor file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC |
                                                   (followLinks ? 0 : O_NOFOLLOW))};
    struct stat info {};
    if (file.fd < 0 || ::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        return unreadable;
    }
    ::fcntl(file.fd, F_SETFL, ::fcntl(file.fd, F_GETFL) & ~O_NONBLOCK);
#ifdef POSIX_FADV_RANDOM
    // Most headers sit in the first page: the kernel's read-ahead would fetch tens of pages of
    // encoded data that are never looked at, which on a cold disk is most of the time spent.
    posix_fadvise(file.fd, 0, 0, POSIX_FADV_RANDOM);
#endif
    const ByteSource source = [&](char* buffer, std::size_t size) -> std::size_t {
        for (;;) {
            const ssize_t n = ::read(file.fd, buffer, size);
            if (n >= 0) {
                return static_cast<std::size_t>(n);
            }
            if (errno != EINTR) {
                throw ReadFailed{};
            }
        }
    };
#endif
    try {
        return readPackageHeaderFrom(source, cap);
    } catch (const ReadFailed&) {
        return unreadable;
    }
}

}  // namespace vel::finder
