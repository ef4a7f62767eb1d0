/*
 * Turns an open package or a folder into a V3 object. Both paths build a vers::V3ObjectSpec
 * through baseSpec from merged metadata and the signing keys, add one piece per file, and hand the
 * spec to writeV3Object. Each piece's produce callback streams the file's bytes into a sink when
 * the writer asks for them. A plain package entry is Base64-decoded straight into that sink; any
 * other entry is decoded into an anonymous scratch archive by prepare, which produce then unzips.
 * exportPackageWithChoices sits on top: it guards every password, settles the target name, refuses
 * a target that is one of the inputs, loads the keys and then calls exportPackageAsV3.
 */
#include "packaging/v3_export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <set>

#include "engine/base64_block.h"
#include "engine/errors.h"
#include "engine/file_io.h"
#include "engine/secrets.h"
#include "engine/text_util.h"
#include "engine/zip_step.h"
#include "packaging/package_entries.h"
#include "platform/file_identity.h"

namespace fs = std::filesystem;

namespace vel::packaging {

namespace {

// Every piece's path name in the object starts with this folder.
constexpr std::string_view kContentFolder = "content/";
// copyRegularFile reads folder files in chunks of 1 MiB.
constexpr std::size_t kReadChunk = 1 << 20;

// Lowercases the name and drops spaces and tabs, so "Date Created" and "datecreated" compare
// equal; other whitespace, such as a newline, is kept.
std::string comparableName(std::string_view name) {
    std::string out;
    for (const char c : engine::toLower(name)) {
        if (c != ' ' && c != '\t') {
            out += c;
        }
    }
    return out;
}

// The package's pairs, then the caller's, a later value replacing an earlier one of the same
// name where it stood.
std::vector<std::pair<std::string, std::string>> mergedMetadata(
    std::vector<std::pair<std::string, std::string>> pairs,
    const std::vector<std::pair<std::string, std::string>>& overrides) {
    // Only the first pair whose comparable name matches is overwritten, so its position is kept. A
    // later override of the same name then finds the pair an earlier override appended and
    // replaces it: {("Title","a"),("title","b")} leaves one pair ("Title","b").
    for (const auto& [name, value] : overrides) {
        const auto same = std::find_if(pairs.begin(), pairs.end(), [&](const auto& pair) {
            return comparableName(pair.first) == comparableName(name);
        });
        if (same != pairs.end()) {
            same->second = value;
        } else {
            pairs.emplace_back(name, value);
        }
    }
    return pairs;
}

// Only the stored names are normalised, so `name` must already be lowercase without blanks, as
// "creator" below is. No match gives an empty string.
std::string valueOf(const std::vector<std::pair<std::string, std::string>>& pairs,
                    std::string_view name) {
    for (const auto& [n, v] : pairs) {
        if (comparableName(n) == name) {
            return v;
        }
    }
    return {};
}

vers::V3ObjectSpec baseSpec(const V3ExportOptions& options,
                            std::vector<std::pair<std::string, std::string>> metadata,
                            const std::string& origin) {
    // The keys are checked before anything else, so every later use of keys->front() has a key to
    // read.
    if (options.keys == nullptr || options.keys->empty()) {
        throw engine::VelError("A V3 object needs at least one signing key.");
    }
    vers::V3ObjectSpec spec;
    spec.metadata = std::move(metadata);
    spec.hash = options.hash;
    spec.keys = options.keys;
    spec.notice = options.notice;
    // With no description given, an origin of "the folder set" gives "Created by Velmora from the
    // folder set.".
    spec.eventDescription = options.eventDescription.empty()
                                ? "Created by Velmora from " + origin + "."
                                : options.eventDescription;
    // A creator from the metadata wins; without one, the signer of the first key stands as
    // initiator.
    spec.initiator = valueOf(spec.metadata, "creator");
    if (spec.initiator.empty()) {
        spec.initiator = options.keys->front().signer();
    }
    return spec;
}

// The last part of an identifier recorded on any system, fit to be a file name in the object.
std::string fileNameOf(const std::string& identifier) {
    // Both separators are searched, so "C:\\docs\\a.txt" and "/docs/a.txt" both give "a.txt".
    // Control characters and ':' become '_', and an empty name, "." or ".." becomes "file".
    const std::size_t slash = identifier.find_last_of("/\\");
    std::string name = slash == std::string::npos ? identifier : identifier.substr(slash + 1);
    for (char& c : name) {
        if (static_cast<unsigned char>(c) < 0x20 || c == ':') {
            c = '_';
        }
    }
    if (name.empty() || name == "." || name == "..") {
        name = "file";
    }
    return name;
}

// Two files of one name (or of names that differ only in case, which some systems cannot
// tell apart) get " (2)", " (3)"... before the extension of the later ones.
std::string uniqueName(const std::string& name, std::set<std::string>& taken) {
    // `taken` holds the lowercased names already used. Each try is built from the original name,
    // so a third "Report.pdf" becomes "Report (3).pdf" and not "Report (2) (3).pdf". A dot at
    // position 0 is not an extension: ".profile" becomes ".profile (2)".
    std::string candidate = name;
    const std::size_t dot = name.find_last_of('.');
    const bool hasExtension = dot != std::string::npos && dot > 0;
    for (int n = 2; !taken.insert(engine::toLower(candidate)).second; ++n) {
        candidate = hasExtension
                        ? name.substr(0, dot) + " (" + std::to_string(n) + ")" + name.substr(dot)
                        : name + " (" + std::to_string(n) + ")";
    }
    return candidate;
}

// The output buffer holds the 3/4 of a full text buffer that decoding can yield, plus
// engine::kDecodeSlack and 4 bytes of headroom. finish() writes whatever the reader still holds
// after the last read. A Base64Error reaches the caller, which names the file.
void decodePlainBlock(const fs::path& block, vers::V3ContentSink& sink) {
    engine::InputFile in(block);
    std::vector<char> text(engine::kIoBufferSize);
    std::vector<char> bytes(engine::kIoBufferSize / 4 * 3 + engine::kDecodeSlack + 4);
    auto* out = reinterpret_cast<unsigned char*>(bytes.data());
    engine::Base64BlockReader reader;
    while (const std::size_t n = in.read(text.data(), text.size())) {
        sink.write(bytes.data(), reader.feed(text.data(), n, out));
    }
    sink.write(bytes.data(), reader.finish(out));
}

// Lets DecompressFile write into a piece's sink. commit() does nothing because every byte has
// already gone to the sink.
class SinkOutput : public engine::PlainOutput {
  public:
    explicit SinkOutput(vers::V3ContentSink& sink) : sink_(sink) {}
    void write(const char* data, std::size_t size) override { sink_.write(data, size); }
    void commit() override {}

  private:
    vers::V3ContentSink& sink_;
};

// The size the one-entry archive's local header records, when it records one.
std::optional<std::uint64_t> archivedSize(const fs::path& archive) {
    // The 30 bytes are a zip local file header. With flag bit 3 (0x08) set, the sizes come after
    // the data, so none is read. Bytes 22 to 25 hold the uncompressed size, little-endian: 00 10
    // 00 00 gives 4096. The top byte is widened first, because shifting it as an int by 24 can
    // overflow. The value 0xffffffff means the size is in a Zip64 field, so no size is given.
    unsigned char header[30] = {};
    engine::InputFile in(archive);
    if (in.readFull(reinterpret_cast<char*>(header), sizeof header) != sizeof header ||
        header[0] != 'P' || header[1] != 'K' || header[2] != 3 || header[3] != 4 ||
        (header[6] & 0x08) != 0) {
        return std::nullopt;
    }
    const std::uint64_t size = header[22] | (header[23] << 8) | (header[24] << 16) |
                               (static_cast<std::uint64_t>(header[25]) << 24);
    if (size == 0xffffffffu) {
        return std::nullopt;
    }
    return size;
}

// Only a protected entry that the unzip reports as kUnzipSkipped is read as a wrong password.
// Every other failure reports its code and message.
void unzipBlock(const PackageEntry& entry, const std::string& name, const std::string& password,
                const fs::path& archive, vers::V3ContentSink& sink) {
    SinkOutput output(sink);
    const engine::StepResult unzipped = engine::DecompressFile(archive, output, password);
    if (unzipped.ok) {
        return;
    }
    if (entry.mark == kStoredProtected && unzipped.code == engine::kUnzipSkipped) {
        throw engine::VelError("The password does not open the protected file " + name + ".");
    }
    throw engine::VelError("Cannot decode " + name + " (code " + std::to_string(unzipped.code) +
                           "): " + unzipped.message);
}

}  // namespace

// Only the first PackageMetadata element in document order is read. Names and values are trimmed;
// a pair with an empty value is dropped, but one with an empty name is kept.
std::vector<std::pair<std::string, std::string>> packageMetadata(
    const editor::DocumentSession& session) {
    std::vector<std::pair<std::string, std::string>> pairs;
    const pugi::xml_node root = session.model.documentElement();
    for (pugi::xml_node node : editor::descendants(root)) {
        if (std::string_view(node.name()) != "PackageMetadata") {
            continue;
        }
        for (pugi::xml_node meta : node.children("meta")) {
            const std::string name = engine::trim(meta.attribute("name").value());
            const std::string value = engine::trim(meta.attribute("content").value());
            if (!value.empty()) {
                pairs.emplace_back(name, value);
            }
        }
        break;
    }
    return pairs;
}

// Entries that are not listed are ignored, as they are by the export.
bool packageHasProtectedFiles(const editor::DocumentSession& session) {
    const PackageReading reading = readPackageEntries(session);
    return std::any_of(reading.entries.begin(), reading.entries.end(), [](const auto& entry) {
        return entry.listed && entry.mark == kStoredProtected;
    });
}

void exportPackageAsV3(const editor::DocumentSession& session, const std::string& password,
                       const fs::path& target, const V3ExportOptions& options,
                       const std::function<bool()>& stopRequested) {
    // An empty model, or a session whose vers() is true, is refused before the entries are read.
    if (session.model.empty() || session.vers()) {
        throw engine::VelError("Only a package of this program can be written as a V3 object.");
    }
    const PackageReading reading = readPackageEntries(session);
    if (!reading.problem.empty()) {
        throw engine::VelError("The package is damaged: " + reading.problem);
    }
    // The package name only feeds the default event description; an unnamed session gives "a
    // package".
    const std::string packageName = fs::path(session.fileName()).filename().string();
    vers::V3ObjectSpec spec =
        baseSpec(options, mergedMetadata(packageMetadata(session), options.metadata),
                 packageName.empty() ? std::string("a package") : "the package " + packageName);
    // One set for all entries, so every path name under content/ is distinct without regard to
    // case.
    std::set<std::string> taken;
    for (const PackageEntry& entry : reading.entries) {
        if (!entry.listed) {
            continue;
        }
        // The label keeps the plain name, while the path name gets the " (N)" suffix. Each check
        // below throws, so one bad entry stops the whole export before writeV3Object is called.
        const std::string name = fileNameOf(entry.identifier);
        std::error_code ec;
        if (!entry.problem.empty()) {
            throw engine::VelError("The file " + entry.identifier +
                                   " is damaged in the package: " + entry.problem);
        }
        // The error code is swallowed, so a data file whose status cannot be read counts as
        // missing.
        if (entry.mark == kNotExtractable || !fs::is_regular_file(entry.dataFile, ec)) {
            throw engine::VelError("The package holds no data for the file " + entry.identifier +
                                   ".");
        }
        if (entry.mark == kStoredProtected && password.empty()) {
            throw engine::VelError("The file " + entry.identifier +
                                   " is protected: its password is needed.");
        }
        vers::V3PieceToWrite piece;
        piece.label = name;
        piece.pathName = std::string(kContentFolder) + uniqueName(name, taken);
        // This pointer into reading.entries, and the `password` reference below, stay valid
        // because writeV3Object runs before this function returns.
        const PackageEntry* source = &entry;
        if (entry.mark == kStoredPlain) {
            // An estimate from the Base64 text's size: a 4000-byte block gives 3003. If the size
            // cannot be read, the hint is 3.
            piece.sizeHint = engine::fileSize(entry.dataFile).value_or(0) / 4 * 3 + 3;
            piece.produce = [source](vers::V3ContentSink& sink) {
                try {
                    decodePlainBlock(source->dataFile, sink);
                } catch (const engine::Base64Error& e) {
                    throw engine::VelError("Cannot decode " + source->identifier + ": " + e.what());
                }
            };
        } else {
            // Each archive is decoded only when its piece's turn comes, so that one scratch copy
            // at a time is on disk; its header tells the size the piece will have.
            auto archive = std::make_shared<std::optional<engine::AnonymousFile>>();
            // The shared_ptr lets prepare and produce, which are separate std::function copies,
            // share one scratch archive. prepare creates the file, decodes the block into it and
            // returns the header's size, or nullopt when it is not recorded there.
            piece.prepare = [source, archive]() {
                archive->emplace();
                try {
                    engine::decodeBlockToScratch(source->dataFile, (*archive)->path());
                } catch (const engine::Base64Error& e) {
                    throw engine::VelError("Cannot decode " + source->identifier + ": " + e.what());
                }
                return archivedSize((*archive)->path());
            };
            // produce expects prepare to have filled the archive. After a successful unzip,
            // reset() destroys the AnonymousFile before the next piece; if unzipBlock throws, the
            // reset is skipped.
            piece.produce = [source, archive, &password](vers::V3ContentSink& sink) {
                unzipBlock(*source, source->identifier, password, (*archive)->path(), sink);
                archive->reset();
            };
        }
        spec.pieces.push_back(std::move(piece));
    }
    vers::writeV3Object(target, spec, stopRequested);
}

std::vector<FolderFile> listFolderForV3(const fs::path& folder) {
    std::error_code ec;
    // The second test follows links, so a link to a folder is accepted as the top folder itself.
    // The walk below uses options none, so links to folders below it are not followed.
    if (!fs::is_directory(fs::symlink_status(folder, ec)) && !fs::is_directory(folder, ec)) {
        throw engine::VelError("Not a folder: " + folder.string());
    }
    std::vector<FolderFile> files;
    fs::recursive_directory_iterator walk(folder, fs::directory_options::none, ec);
    if (ec) {
        throw engine::VelError("Cannot read the folder " + folder.string() + ": " + ec.message());
    }
    // increment(ec) clears ec on success, so an error seen at the top of the loop or after it
    // comes from the last step of the walk.
    for (; walk != fs::recursive_directory_iterator(); walk.increment(ec)) {
        if (ec) {
            throw engine::VelError("Cannot read the folder " + folder.string() + ": " +
                                   ec.message());
        }
        const fs::directory_entry& item = *walk;
        const fs::file_status status = item.symlink_status(ec);
        // Folders are skipped but still descended into. Only regular files are listed; anything
        // else throws.
        if (fs::is_directory(status)) {
            continue;
        }
        if (fs::is_symlink(status)) {
            throw engine::VelError("The folder holds a link, which is not followed: " +
                                   item.path().string());
        }
        if (!fs::is_regular_file(status)) {
            throw engine::VelError("The folder holds something that is not a file: " +
                                   item.path().string());
        }
        FolderFile file;
        file.path = item.path();
        file.relative = item.path().lexically_relative(folder).generic_string();
        file.size = item.file_size(ec);
        files.push_back(std::move(file));
    }
    if (ec) {
        throw engine::VelError("Cannot read the folder " + folder.string() + ": " + ec.message());
    }
    // The sort compares the '/'-joined strings byte by byte, so "B.txt" comes before "a.txt".
    std::sort(files.begin(), files.end(),
              [](const FolderFile& a, const FolderFile& b) { return a.relative < b.relative; });
    return files;
}

namespace {

// Reads a file named in a folder listing, refusing one that became a link or a special file
// since it was listed.
void copyRegularFile(const fs::path& path, vers::V3ContentSink& sink) {
    // O_NOFOLLOW makes the open fail when the last part of the path is now a link. O_NONBLOCK
    // keeps a FIFO from blocking the open, so that fstat can reject it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        throw engine::IoError("Cannot open " + path.string() + ": " + std::strerror(errno));
    }
    // Closes the descriptor on every way out, including the throws below.
    struct Close {
        int fd;
        ~Close() { ::close(fd); }
    } close{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        throw engine::IoError("Not a regular file: " + path.string());
    }
    std::vector<char> buffer(kReadChunk);
    // Reads until the end of the file, retrying a read interrupted by a signal. A file that grew
    // since it was listed is copied whole.
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            throw engine::IoError("Cannot read " + path.string() + ": " + std::strerror(errno));
        }
        if (n == 0) {
            return;
        }
        sink.write(buffer.data(), static_cast<std::size_t>(n));
    }
}

}  // namespace

void exportFolderAsV3(const fs::path& folder, const std::vector<FolderFile>& files,
                      const fs::path& target, const V3ExportOptions& options,
                      const std::function<bool()>& stopRequested) {
    // A path that ends in a separator has an empty filename: "/data/set/" falls back to its parent
    // path's filename, "set".
    fs::path shown = folder.filename();
    if (shown.empty()) {
        shown = folder.parent_path().filename();
    }
    vers::V3ObjectSpec spec =
        baseSpec(options, mergedMetadata({}, options.metadata), "the folder " + shown.string());
    for (const FolderFile& file : files) {
        vers::V3PieceToWrite piece;
        piece.label = file.relative;
        piece.pathName = std::string(kContentFolder) + file.relative;
        // A file that grows while it is read may pass the size it was listed with.
        piece.sizeHint = std::nullopt;
        // A file of 2^31 bytes or more gets no size hint.
        if (file.size < (1ull << 31)) {
            piece.sizeHint = file.size;
        }
        const fs::path path = file.path;
        // The path is copied into the callback, because `files` is only borrowed and the callback
        // runs later, inside writeV3Object.
        piece.produce = [path](vers::V3ContentSink& sink) { copyRegularFile(path, sink); };
        spec.pieces.push_back(std::move(piece));
    }
    vers::writeV3Object(target, spec, stopRequested);
}

V3ExportRequest v3ExportRequest(const editor::DocumentSession& session) {
    V3ExportRequest request;
    fs::path package = session.fileName();
    if (!package.empty()) {
        // A package saved as box.zip suggests box.veo.zip; an unsaved session gets no suggestion.
        request.suggestedTarget = package.replace_extension(".veo.zip");
    }
    request.needsPassword = packageHasProtectedFiles(session);
    request.missingMetadata = vers::missingV3Metadata(packageMetadata(session));
    return request;
}

fs::path exportPackageWithChoices(const editor::DocumentSession& session, V3ExportChoices& choices,
                                  const std::function<bool()>& stopRequested) {
    // The guards come before anything that can throw, so every password is covered on every path
    // out. A deque builds each guard in place and never moves the ones it already holds.
    std::deque<engine::SecretGuard> guards;  // a guard cannot move
    guards.emplace_back(choices.packagePassword);
    for (V3KeyChoice& key : choices.keys) {
        guards.emplace_back(key.password);
    }
    fs::path target = choices.target;
    if (target.empty()) {
        throw engine::VelError("Name the file of the V3 object.");
    }
    // The test ignores case, so "Obj.VEO.ZIP" is kept, while "obj" becomes "obj.veo.zip".
    if (!engine::toLower(target.filename().string()).ends_with(".veo.zip")) {
        target += ".veo.zip";
    }
    std::vector<fs::path> inputs = {session.fileName()};
    for (const V3KeyChoice& key : choices.keys) {
        inputs.push_back(key.file);
    }
    // Empty paths, such as an unsaved package, are skipped. sameFile compares the target with each
    // input, so a key file or the package itself is never written over.
    for (const fs::path& input : inputs) {
        if (!input.empty() && platform::sameFile(target, input)) {
            throw engine::VelError("Refusing to write " + target.string() +
                                   ": it is one of the files the object is made from.");
        }
    }
    std::vector<vers::V3SigningKey> keys;
    // Each password is wiped as soon as its key has loaded. If a load throws, the guards wipe the
    // passwords that remain.
    for (V3KeyChoice& key : choices.keys) {
        keys.push_back(vers::V3SigningKey::load(key.file, key.password));
        engine::wipe(key.password);
    }
    V3ExportOptions options;
    options.metadata = choices.metadata;
    options.hash = choices.hash;
    options.eventDescription = choices.eventDescription;
    // The options point at the local keys, which live until exportPackageAsV3 returns. No notice
    // is set here.
    options.keys = &keys;
    exportPackageAsV3(session, choices.packagePassword, target, options, stopRequested);
    return target;
}

}  // namespace vel::packaging
