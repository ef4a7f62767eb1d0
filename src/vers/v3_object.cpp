/*
 * Opens a VERS V3 zip and checks its whole central directory in the constructor, before any entry
 * is read. It requires one NAME.veo top folder and relative names with no unsafe parts, and it
 * refuses repeated names, encryption, links, other compression methods, and sizes or ratios past
 * the limits. Accepted entries are stored with their names below the top folder and indexed by
 * name. Every read goes through V3EntryStream, which compares the bytes actually decoded with the
 * directory's size, using one buffer owned by the zip.
 */
#include "vers/v3_object.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "engine/text_util.h"
#include "vers/v3_format.h"

namespace fs = std::filesystem;

namespace vel::vers {

namespace {

// Size of the single read buffer that each open zip owns; V3Zip::read pulls chunks of this size.
constexpr std::size_t kReadChunk = 256 * 1024;

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string shown(std::string_view name) {
    return "\"" + engine::escapeControls(std::string(name)) + "\"";
}

// Opens the file the user named, refusing anything but a regular file.
int openRegular(const fs::path& path) {
    // O_NONBLOCK stops open from waiting on a FIFO before fstat can refuse it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        throw engine::IoError("Cannot open " + path.string() + ": " + std::strerror(errno));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw V3Error(path.string() + " is not a regular file.");
    }
    return fd;
}

zip_t* openZip(const fs::path& path, int flags) {
    const int fd = openRegular(path);
    int error = 0;
    // On success libzip owns fd and closes it on discard; on failure the fd is still ours, hence
    // the close below.
    zip_t* zip = zip_fdopen(fd, flags, &error);
    if (!zip) {
        ::close(fd);
        zip_error_t e;
        zip_error_init_with_code(&e, error);
        // libzip finds a repeated name itself; say so in the words of the other checks.
        const std::string reason =
            error == ZIP_ER_EXISTS ? "two of its entries have one name" : zip_error_strerror(&e);
        zip_error_fini(&e);
        throw V3Error(path.string() + " is not a readable zip: " + reason + ".");
    }
    return zip;
}

bool isLink(zip_t* zip, zip_uint64_t index) {
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(zip, index, 0, &system, &attributes) != 0) {
        return false;
    }
    // Unix zips keep st_mode in the upper 16 bits of the external attributes; entries from other
    // systems, or whose attributes cannot be read, do not count as links.
    return system == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

}  // namespace

struct V3Zip::Archive {
    zip_t* zip = nullptr;
    // Mutable so that the const read methods can reuse it; this shared buffer is why only one
    // entry may be read at a time.
    mutable std::array<char, kReadChunk> buffer{};
    ~Archive() {
        if (zip) {
            zip_discard(zip);
        }
    }
};

std::string v3EntryNameProblem(std::string_view name) {
    if (name.empty()) {
        return "has an empty name";
    }
    if (name.front() == '/') {
        return "is an absolute path";
    }
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) {
            return "holds a control character";
        }
        if (c == '\\') {
            return "holds a backslash";
        }
        if (c == ':') {
            return "holds a colon";
        }
    }
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = name.find('/', start);
        // Takes each slash-separated part in turn. "a//b" has an empty part before a slash and is
        // refused. A trailing empty part after the last slash passes, because the constructor has
        // already stripped a folder's slash.
        const std::string_view part = name.substr(
            start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (part.empty() && slash != std::string_view::npos) {
            return "has an empty folder name";
        }
        if (part == "." || part == "..") {
            return "has a \"" + std::string(part) + "\" part";
        }
        if (slash == std::string_view::npos) {
            break;
        }
        start = slash + 1;
    }
    return {};
}

V3Zip::V3Zip(const fs::path& path, const V3ZipLimits& limits)
    : path_(path), archive_(std::make_unique<Archive>()) {
    // ZIP_CHECKCONS asks libzip for its stricter consistency checks. If openZip throws, zip stays
    // null and the Archive destructor has nothing to discard.
    archive_->zip = openZip(path, ZIP_RDONLY | ZIP_CHECKCONS);
    zip_t* zip = archive_->zip;
    const zip_int64_t count = zip_get_num_entries(zip, 0);
    // Covers both an empty zip and libzip's -1 for an error.
    if (count <= 0) {
        throw V3Error(path.string() + " is an empty zip: no VERS V3 object.");
    }
    if (static_cast<std::uint64_t>(count) > limits.maxEntries) {
        throw V3Error(path.string() + " has " + std::to_string(count) + " entries, more than the " +
                      std::to_string(limits.maxEntries) + " a VERS V3 object may have here.");
    }
    std::uint64_t total = 0;
    entries_.reserve(static_cast<std::size_t>(count));
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(zip, index, 0, &st) != 0 || (st.valid & ZIP_STAT_NAME) == 0 ||
            (st.valid & ZIP_STAT_SIZE) == 0 || (st.valid & ZIP_STAT_COMP_SIZE) == 0) {
            throw V3Error("Entry " + std::to_string(i) + " of " + path.string() +
                          " cannot be read: " + zip_strerror(zip) + ".");
        }
        const std::string full = st.name;
        if (full.size() > limits.maxNameLength) {
            throw V3Error("An entry name of " + std::to_string(full.size()) +
                          " bytes is longer than the " + std::to_string(limits.maxNameLength) +
                          " allowed.");
        }
        const std::size_t slash = full.find('/');
        const std::string top = full.substr(0, slash);
        // The first part must end in ".veo" and be longer than that suffix. "a.veo/VEOContent.xml"
        // gives top "a.veo" and name "VEOContent.xml"; ".veo/x", and a bare "a.veo" with no slash,
        // are refused.
        if (slash == std::string::npos || top.size() <= v3::kFolderSuffix.size() ||
            !endsWith(top, v3::kFolderSuffix)) {
            throw V3Error("The entry " + shown(full) +
                          " lies outside the object's folder: every entry of a VERS V3 object "
                          "sits below one NAME.veo/ folder.");
        }
        if (top_.empty()) {
            top_ = top;
        } else if (top != top_) {
            throw V3Error("The entry " + shown(full) + " lies outside the object's folder " +
                          shown(top_ + "/") + ".");
        }
        std::string name = full.substr(slash + 1);
        // "a.veo/" leaves an empty name: the top folder's own entry, which goes through the same
        // checks but is not kept.
        const bool folder = name.empty() || name.back() == '/';
        if (folder && !name.empty()) {
            name.pop_back();
        }
        if (!name.empty()) {
            if (const std::string why = v3EntryNameProblem(name); !why.empty()) {
                throw V3Error("The entry " + shown(full) + " " + why + ".");
            }
        }
        if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && st.encryption_method != ZIP_EM_NONE) {
            throw V3Error("The entry " + shown(full) +
                          " is protected by a password; a VERS V3 object holds none.");
        }
        if ((st.valid & ZIP_STAT_COMP_METHOD) != 0 && st.comp_method != ZIP_CM_STORE &&
            st.comp_method != ZIP_CM_DEFLATE) {
            throw V3Error("The entry " + shown(full) + " uses compression method " +
                          std::to_string(st.comp_method) +
                          "; only stored and deflated entries "
                          "are read.");
        }
        if (isLink(zip, index)) {
            throw V3Error("The entry " + shown(full) + " is a symbolic link.");
        }
        if (folder && st.size != 0) {
            throw V3Error("The folder entry " + shown(full) + " holds data.");
        }
        // Only entries larger than ratioFloor are tested, and the max keeps a zero compressed size
        // from dividing by zero. With the defaults, 2 MiB decoding from 1 KiB gives a ratio of
        // 2048, above 1000, and is refused.
        if (st.size > limits.ratioFloor &&
            st.size / std::max<zip_uint64_t>(st.comp_size, 1) > limits.maxRatio) {
            throw V3Error("The entry " + shown(full) + " would decode " +
                          std::to_string(st.comp_size) + " bytes to " + std::to_string(st.size) +
                          ": a ratio only a zip bomb has.");
        }
        total += st.size;
        // The second test catches the running sum wrapping past 2^64.
        if (total > limits.maxTotalSize || total < st.size) {
            throw V3Error(path.string() + " would decode to more than " +
                          std::to_string(limits.maxTotalSize) + " bytes.");
        }
        if (name.empty()) {
            continue;  // the top folder's own entry
        }
        // A folder's key keeps its slash, so find("docs") misses a folder entry "docs/". A file
        // and a folder of the same name therefore get separate keys until the check below.
        const std::string key = folder ? name + "/" : name;
        if (!byName_.emplace(key, entries_.size()).second) {
            throw V3Error("Two entries are named " + shown(full) + ".");
        }
        entries_.push_back({name, index, st.size, st.comp_size, folder});
    }
    // A name may not be a file and, by the names below it, a folder as well.
    for (const V3Entry& e : entries_) {
        for (std::size_t at = e.name.find('/'); at != std::string::npos;
             at = e.name.find('/', at + 1)) {
            // Looks up every prefix that ends before a slash: for "docs/a.txt" that is "docs",
            // which must not be a file's key. Folder keys end in a slash and so never match here.
            if (byName_.count(std::string_view(e.name).substr(0, at))) {
                throw V3Error("The entry " + shown(top_ + "/" + e.name.substr(0, at)) +
                              " is a file and the folder of " + shown(top_ + "/" + e.name) + ".");
            }
        }
    }
}

V3Zip::~V3Zip() = default;

const V3Entry* V3Zip::find(std::string_view name) const {
    const auto it = byName_.find(name);
    // The transparent comparator lets a string_view be looked up without building a string.
    return it == byName_.end() ? nullptr : &entries_[it->second];
}

V3EntryStream::V3EntryStream(void* file, const V3Entry& entry, std::string shownName)
    : file_(file), size_(entry.size), shown_(std::move(shownName)) {}

V3EntryStream::~V3EntryStream() {
    zip_fclose(static_cast<zip_file_t*>(file_));
}

std::size_t V3EntryStream::read(char* data, std::size_t size) {
    const auto fail = [&](const std::string& why) {
        throw V3Error("The entry " + shown_ + " cannot be read: " + why + ".");
    };
    auto* file = static_cast<zip_file_t*>(file_);
    const zip_int64_t n = zip_fread(file, data, size);
    if (n < 0) {
        fail(zip_file_strerror(file));
    }
    done_ += static_cast<std::uint64_t>(n);
    // A count past the directory's size is refused as soon as it happens.
    if (done_ > size_) {
        fail("it holds more than the " + std::to_string(size_) + " bytes its directory gives");
    }
    // Reaching the end of the data before the directory's size means a short entry. A request for
    // zero bytes also returns 0, and that is not taken as the end.
    if (n == 0 && size > 0 && done_ != size_) {
        fail("it holds " + std::to_string(done_) + " bytes, not the " + std::to_string(size_) +
             " its directory gives");
    }
    return static_cast<std::size_t>(n);
}

std::unique_ptr<V3EntryStream> V3Zip::open(const V3Entry& entry) const {
    zip_file_t* file = zip_fopen_index(archive_->zip, entry.index, 0);
    const std::string name = shown(top_ + "/" + entry.name);
    if (!file) {
        throw V3Error("The entry " + name + " cannot be read: " + zip_strerror(archive_->zip) +
                      ".");
    }
    return std::unique_ptr<V3EntryStream>(new V3EntryStream(file, entry, name));
}

void V3Zip::read(const V3Entry& entry, const V3ByteSink& sink) const {
    const std::unique_ptr<V3EntryStream> stream = open(entry);
    for (;;) {
        // Decoding and length errors come out of the stream as V3Error and end the loop. The sink
        // may use each chunk only during its call, because the buffer is reused.
        const std::size_t n = stream->read(archive_->buffer.data(), archive_->buffer.size());
        if (n == 0) {
            return;
        }
        sink(archive_->buffer.data(), n);
    }
}

std::string V3Zip::readSmall(const V3Entry& entry, std::size_t maxSize) const {
    // The directory size is tested first, and the stream refuses anything longer than that size,
    // so the text never grows past maxSize.
    if (entry.size > maxSize) {
        throw V3Error("The entry " + shown(top_ + "/" + entry.name) + " holds " +
                      std::to_string(entry.size) + " bytes, more than the " +
                      std::to_string(maxSize) + " read for it.");
    }
    std::string text;
    text.reserve(static_cast<std::size_t>(entry.size));
    read(entry, [&text](const char* data, std::size_t size) { text.append(data, size); });
    return text;
}

bool isVersV3File(const fs::path& path) {
    {
        const int fd = openRegular(path);
        std::array<char, 4> head{};
        const ssize_t n = ::read(fd, head.data(), head.size());
        ::close(fd);
        // A zip begins with a local file header signature, or with an end of central directory
        // signature when it has no entries; anything else is refused before libzip is involved.
        if (n != 4 || head[0] != 'P' || head[1] != 'K' ||
            !((head[2] == 3 && head[3] == 4) || (head[2] == 5 && head[3] == 6))) {
            return false;
        }
    }
    zip_t* zip = nullptr;
    try {
        // Opened without ZIP_CHECKCONS, since only the names are needed and a damaged object is
        // left to V3Zip.
        zip = openZip(path, ZIP_RDONLY);
    } catch (const V3Error&) {
        return false;
    }
    bool found = false;
    const zip_int64_t count = zip_get_num_entries(zip, 0);
    for (zip_int64_t i = 0; i < count && !found; ++i) {
        const char* raw = zip_get_name(zip, static_cast<zip_uint64_t>(i), 0);
        if (!raw) {
            continue;
        }
        const std::string_view name(raw);
        const std::size_t slash = name.find('/');
        // Counts when the first part ends in ".veo" and is longer than it, and the rest is exactly
        // VEOContent.xml. "a.veo/VEOContent.xml" counts; "a.veo/sub/VEOContent.xml" does not.
        found = slash != std::string_view::npos &&
                endsWith(name.substr(0, slash), v3::kFolderSuffix) &&
                slash > v3::kFolderSuffix.size() && name.substr(slash + 1) == v3::kContentFile;
    }
    zip_discard(zip);
    return found;
}

}  // namespace vel::vers
