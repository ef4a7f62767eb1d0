#include "engine/package_splitter.h"

#include <optional>

#include "engine/errors.h"
#include "engine/file_io.h"
#include "engine/package_sniffer.h"
#include "engine/package_tags.h"
#include "engine/range_copier.h"
#include "engine/text_encoding.h"
#include "engine/text_stream.h"
#include "engine/text_util.h"
#include "engine/unique_file_name.h"

namespace fs = std::filesystem;

namespace vel::engine {

namespace {

struct KindTags {
    std::string_view entryStart;
    std::string_view dataStart;
    std::string_view dataEnd;
    std::string_view metadataStart;
    std::string_view metadataEnd;
    std::string_view identifierStart;
    std::string_view identifierEnd;
    bool veo;
};

constexpr KindTags kNativeTags{
    tags::kEntryStart,  tags::kDataStart,       tags::kDataEnd,       tags::kMetadataStart,
    tags::kMetadataEnd, tags::kIdentifierStart, tags::kIdentifierEnd, false};
constexpr KindTags kVeoTags{tags::kVeoEntryStart,    tags::kVeoDataStart,
                            tags::kVeoDataEnd,       tags::kVeoMetadataStart,
                            tags::kVeoMetadataEnd,   tags::kVeoIdentifierStart,
                            tags::kVeoIdentifierEnd, true};

// The identifier recorded between an entry's start tag and its data start tag: line breaks
// dropped, tabs made blanks, trimmed, and references resolved (writers escape "&" and "<").
std::string findIdentifier(std::string_view entryHead, const KindTags& t) {
    std::string text = TextBetween(entryHead, t.metadataStart, t.metadataEnd).text;
    text = TextBetween(text, t.identifierStart, t.identifierEnd).text;
    if (t.veo) {
        text = TextBetween(text, tags::kVeoTextStart, tags::kVeoTextEnd).text;
    }
    std::string cleaned;
    for (char c : text) {
        if (c == '\t') {
            cleaned += ' ';
        } else if (c != '\r' && c != '\n') {
            cleaned += c;
        }
    }
    return unescapeXmlText(trimView(cleaned));
}

// The whole file as the definition, for a file that carries no encoded data.
std::string wholeFileText(const fs::path& path) {
    return toCrLf(readWholeFile(path));
}

// Where the split stopped early without an exception: the caller finds the "ERROR" pair.
struct StopWithoutException : SilentStop {};

class Splitter {
  public:
    Splitter(const fs::path& tempFolder, EmbeddedFiles& files, platform::UserMessages& messages,
             const KindTags& tags, const std::function<bool()>& cancelRequested)
        : tempFolder_(tempFolder),
          files_(files),
          messages_(messages),
          tags_(tags),
          cancelRequested_(cancelRequested) {}

    // Appends the definition text (its line ends not yet normalised) to `text`.
    void run(InputFile& input, std::string& text) {
        scanPackageText(input, tags_.veo,
                        {[this] {
                             if (cancelRequested_ && cancelRequested_()) {
                                 throw SplitCancelled();
                             }
                         },
                         [&text](std::string_view t) { text += t; },
                         [this, &input](TextStream& stream, std::string identifier) {
                             return carryEntry(input, stream, std::move(identifier));
                         }});
    }

  private:
    // Copies one data element's content into a new temporary data file and returns its key.
    std::string carryEntry(InputFile& input, TextStream& stream, std::string identifier) {
        std::error_code ec;
        fs::create_directory(tempFolder_, ec);
        // ~WRTMP, ~WRTMP1, ~WRTMP2, ...: each created exclusively, so that the file is ours even
        // when another program shares the folder, and numbered on from the last one taken.
        std::optional<OutputFile> out;
        fs::path temp;
        try {
            out.emplace(tempFolder_ / "~WRTMP", UniqueName{&nextNumber_});
            temp = out->path();
        } catch (const IoError&) {
            temp = numberedFileName(tempFolder_ / "~WRTMP", nextNumber_);
        }
        const bool identifierFound = !identifier.empty();
        if (!identifierFound) {
            identifier = temp.string();
        }
        const std::string key = nextFileKey(files_.data);
        files_.data.add(key, temp.string());
        files_.names.add(key, identifier);
        const std::size_t index = files_.data.size() - 1;
        const std::string fileName(identifierFileName(identifier));

        if (!out) {
            messages_.show(platform::MessageKind::Error,
                           "Unable to create file in directory : " + tempFolder_.string(),
                           platform::MessageButtons::Ok);
            markError(index, "ERROR:" + key, temp.string(), "ERROR:" + key, identifier);
            throw StopWithoutException{};
        }
        std::uint64_t written = 0;
        int end = -1;
        try {
            // The data are only scanned here; a second thread copies what was scanned, in the
            // kernel where the system allows, while the scan reads on.
            const std::uint64_t start = stream.offset();
            RangeCopier copier(input, *out, start);
            end = stream.skipToAny({tags_.dataEnd}, [&](std::string_view t) {
                written += t.size();
                copier.extendTo(start + written);
            });
            if (copier.finish() != written) {
                throw IoError("Cannot read " + input.path().string() + ": the file shrank");
            }
            if (end >= 0 && (written > 0 || identifierFound)) {
                out->close();
            }
        } catch (const IoError&) {
            out.reset();
            removeFileQuietly(temp);
            markError(index, "", "", key, identifier);
            throw;
        }
        // An empty element of a named entry is the encoded block of an empty file; one that
        // names no file carries nothing at all.
        const bool carriesNothing = written == 0 && !identifierFound;
        if (end < 0 || carriesNothing) {
            out.reset();
            removeFileQuietly(temp);
        }
        if (end < 0) {
            markError(index, "", "",
                      identifierFound
                          ? "End of Package Encountered when extracting " + fileName + "."
                          : "End of Package Encountered when extracting unknown file name.",
                      "");
            throw VelError(std::string(kPackageCorrupted));
        }
        if (carriesNothing) {
            markError(
                index, "", "",
                "ERROR: Empty " + std::string(tags_.dataStart) + " element for unknown file name.",
                "");
            throw StopWithoutException{};
        }
        return key;
    }

    void markError(std::size_t index, std::string dataName, std::string dataValue,
                   std::string nameName, std::string nameValue) {
        files_.data.replaceAt(index, std::move(dataName), std::move(dataValue));
        files_.names.replaceAt(index, std::move(nameName), std::move(nameValue));
    }

    const fs::path& tempFolder_;
    unsigned long long nextNumber_ = 0;
    EmbeddedFiles& files_;
    platform::UserMessages& messages_;
    const KindTags& tags_;
    const std::function<bool()>& cancelRequested_;
};

}  // namespace

void scanPackageText(InputFile& input, bool veo, const PackageTextScan& scan) {
    const KindTags& t = veo ? kVeoTags : kNativeTags;
    TextStream stream(input);
    while (stream.skipToAny({t.entryStart}, scan.text) == 0) {
        if (scan.entry) {
            scan.entry();
        }
        scan.text(t.entryStart);
        std::string head;
        const int data = stream.skipToAny({t.dataStart}, [&](std::string_view text) {
            head += text;
            scan.text(text);
        });
        if (data < 0) {
            return;  // an entry without a data element ends the file
        }
        scan.text(t.dataStart);
        const std::string key = scan.block(stream, findIdentifier(head, t));
        scan.text("\r\n<!--");
        scan.text(key);
        scan.text("-->");
        scan.text(t.dataEnd);
    }
}

bool isTemporaryDataFile(const fs::path& path) {
    return startsWith(toLower(path.filename().string()), "~wrtmp");
}

void SplitPackage(const fs::path& package, const fs::path& tempFolder, std::string& definition,
                  EmbeddedFiles& files, platform::UserMessages& messages, std::string& message,
                  const std::function<bool()>& cancelRequested) {
    message.clear();
    definition.clear();
    const auto fail = [&](std::string text) {
        message = std::move(text);
        definition.clear();
        throw VelError(message);
    };

    SniffResult kind;
    try {
        kind = SniffPackageFile(package);
    } catch (const std::exception&) {
        fail("Failed to determine Package File type: " + package.string());
    }
    // A UTF-16 package is split from a UTF-8 copy of its text: the tags are found byte for byte,
    // and the document loader reads the definition text alike.
    std::optional<TemporaryFile> utf8Copy;
    if (kind.encoding != TextEncoding::Utf8) {
        try {
            std::error_code ec;
            fs::create_directory(tempFolder, ec);
            utf8Copy.emplace(tempFolder / "~WRUTF8");
            copyUtf16AsUtf8(package, utf8Copy->path());
        } catch (const IoError&) {
            fail("Error opening file : " + package.string());
        }
    }
    const fs::path& source = utf8Copy ? utf8Copy->path() : package;
    try {
        if (!kind.packageCapable) {
            message = "Error: Source File does not support packages: " + package.string();
            definition = wholeFileText(source);
            return;
        }
        if (!kind.holdsEmbeddedData) {
            message = package.string() + " is a Package File but has no embedded files.";
            definition = wholeFileText(source);
            return;
        }
    } catch (const IoError&) {
        fail("Error opening file : " + package.string());
    }

    files.data.clear();
    files.names.clear();
    std::optional<InputFile> input;
    try {
        input.emplace(source);
    } catch (const IoError&) {
        fail("Failed to open file for read: " + package.string());
    }

    std::string text;
    try {
        if (input->size() == 0) {
            message = "Package extraction failed - Empty File.";
            return;
        }
        Splitter(tempFolder, files, messages, kind.isVeo ? kVeoTags : kNativeTags, cancelRequested)
            .run(*input, text);
    } catch (const SplitCancelled& e) {
        DeleteEmbeddedTempFiles(files);
        files.data.clear();
        files.names.clear();
        message = e.what();
        definition.clear();
        throw;
    } catch (const StopWithoutException&) {
        definition = toCrLf(text);
        return;
    } catch (const VelError& e) {
        // A temporary data file that could not be written whole fails the split like a
        // corrupted package would, never as a short file taken for complete.
        fail(dynamic_cast<const IoError*>(&e)
                 ? "Package extraction failed - " + std::string(e.what())
                 : std::string(e.what()));
    } catch (const std::exception&) {
        fail("Error opening file : " + package.string());
    }
    definition = toCrLf(text);
    message = std::to_string(files.data.size()) + " Packaged files found.";
}

void SaveEmbeddedFiles(EmbeddedFiles& files) {
    files.savedData.clear();
    files.savedNames.clear();
    if (files.names.empty()) {
        return;
    }
    files.savedData = files.data;
    files.savedNames = files.names;
    for (const auto& pair : files.savedNames) {
        if (!startsWith(pair.name, tags::kFileKeyPrefix)) {
            continue;
        }
        const std::string* path = files.savedData.find(pair.name);
        std::error_code ec;
        if (path == nullptr || !fs::exists(*path, ec) || !isTemporaryDataFile(*path)) {
            continue;
        }
        // The new name is taken exclusively first, so that the move replaces only our own
        // empty file, never one that another program made meanwhile.
        const fs::path moved = createUniqueFile(*path);
        try {
            fs::rename(*path, moved);
        } catch (...) {
            removeFileQuietly(moved);
            throw;  // the caller reports a failed move
        }
        files.savedData.set(pair.name, moved.string());
    }
}

void RestoreEmbeddedFiles(EmbeddedFiles& files) {
    if (!files.savedNames.empty()) {
        files.names = files.savedNames;
        for (const auto& pair : files.names) {
            if (const std::string* saved = files.savedData.find(pair.name)) {
                files.data.set(pair.name, *saved);
            }
        }
    }
    files.savedData.clear();
    files.savedNames.clear();
}

namespace {

void deleteTempFiles(const NameValueList& names, const NameValueList& data) {
    for (const auto& pair : names) {
        if (!startsWith(pair.name, tags::kFileKeyPrefix)) {
            continue;
        }
        const std::string* path = data.find(pair.name);
        if (path != nullptr && !path->empty() && isTemporaryDataFile(*path)) {
            removeFileQuietly(*path);
        }
    }
}

}  // namespace

void DeleteEmbeddedTempFiles(const EmbeddedFiles& files) {
    deleteTempFiles(files.names, files.data);
}

void DeleteSavedTempFiles(EmbeddedFiles& files) {
    deleteTempFiles(files.savedNames, files.savedData);
    files.savedData.clear();
    files.savedNames.clear();
}

}  // namespace vel::engine
