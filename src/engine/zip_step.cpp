/*
 * Writes one file into a new zip archive by building every zip header itself, and reads a one-file
 * archive back out. Compression goes openSource, then compressInto. compressInto writes a
 * zero-filled placeholder for the local header, then the optional AES salt and verifier, the
 * stored or deflated and possibly encrypted data, and the authentication code. It then rewrites
 * the header in place through the sink and appends the central directory and end records, in zip64
 * form when the input is large. Decompression uses libzip to refuse anything but one plain file,
 * takes AES entries through locateAesEntry and extractAesEntry where their layout allows, and
 * otherwise reads through libzip. Output is committed only after the data pass their checks.
 */
#include "engine/zip_step.h"

#include <zip.h>

#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/crc32.h"
#include "engine/errors.h"
#include "engine/file_io.h"
#include "engine/text_util.h"
#include "engine/threads.h"
#include "engine/zip_aes.h"

namespace fs = std::filesystem;

namespace vel::engine {

namespace {

// Level index 1 maps to zlib level 1, 2 to 6 and 3 to 9; any other index, 0 included, gives 0,
// which compressInto takes as storing the data without deflate.
int compressionLevel(int levelIndex) {
    switch (levelIndex) {
        case 1:
            return 1;
        case 2:
            return 6;
        case 3:
            return 9;
        default:
            return 0;
    }
}

std::string zipErrorText(zip_error_t* error) {
    const char* text = zip_error_strerror(error);
    // zip_error_strerror's result is guarded so a message is never built from a null pointer.
    return text != nullptr ? text : "unknown error";
}

// libzip codes are positive; they pass through as our own result codes.
StepResult compressFailure(int code, const std::string& detail) {
    // A code of 0 is replaced by ZIP_ER_INTERNAL, so a failure never carries the code that means
    // success.
    return {false, code == 0 ? ZIP_ER_INTERNAL : code, "File compression failed.\r\n" + detail};
}

StepResult unzipFailure(int code, const std::string& detail) {
    return {false, code == 0 ? ZIP_ER_INTERNAL : code, "Decompression unsuccessful.\r\n" + detail};
}

// The result for an archive that is left unread: a missing or wrong password, data that fail their
// checks or end early, or a file libzip does not take as a zip.
StepResult skipped() {
    return {false, kUnzipSkipped, kUnzipSkippedMessage};
}

// Archives made elsewhere may carry folders and links; only a plain file can be the entry.
enum class EntryKind { File, Folder, Link };

// A trailing '/' or '\' decides first. Unreadable attributes count as a file. Unix attributes hold
// st_mode in their upper 16 bits: attributes 0x41ED0000 give type 0040000, a folder. DOS marks
// folders with bit 0x10. Any other system counts as a file.
EntryKind entryKind(zip_t* zip, zip_uint64_t index, std::string_view name) {
    if (!name.empty() && (name.back() == '/' || name.back() == '\\')) {
        return EntryKind::Folder;
    }
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(zip, index, 0, &system, &attributes) != 0) {
        return EntryKind::File;
    }
    if (system == ZIP_OPSYS_UNIX) {
        // The Unix file type bits as the zip format records them, whatever the host's are.
        constexpr zip_uint32_t kTypeMask = 0170000;
        constexpr zip_uint32_t kFolderType = 0040000;
        constexpr zip_uint32_t kLinkType = 0120000;
        const zip_uint32_t type = (attributes >> 16) & kTypeMask;
        return type == kFolderType ? EntryKind::Folder
               : type == kLinkType ? EntryKind::Link
                                   : EntryKind::File;
    }
    constexpr zip_uint32_t kDosFolder = 0x10;
    return system == ZIP_OPSYS_DOS && (attributes & kDosFolder) != 0 ? EntryKind::Folder
                                                                     : EntryKind::File;
}

// How an entry is named in a message: its name escaped, and what it is when not a file.
std::string describeEntry(zip_t* zip, zip_uint64_t index) {
    const char* raw = zip_get_name(zip, index, 0);
    // A name libzip cannot give is shown as empty quotes, never as a null pointer.
    const std::string_view name = raw != nullptr ? raw : "";
    std::string text = "\"" + escapeControls(name) + "\"";
    switch (entryKind(zip, index, name)) {
        case EntryKind::Folder:
            return "the folder " + text;
        case EntryKind::Link:
            return "the link " + text;
        case EntryKind::File:
            break;
    }
    return "the file " + text;
}

// A compressed entry's archive holds that one file and nothing else: anything else is reported
// with what it holds, never taken in part.
std::optional<StepResult> notOneFile(zip_t* zip) {
    // Exactly one entry passes, and only when it is a plain file.
    const zip_int64_t count = zip_get_num_entries(zip, 0);
    if (count == 1) {
        const char* raw = zip_get_name(zip, 0, 0);
        if (entryKind(zip, 0, raw != nullptr ? raw : "") == EntryKind::File) {
            return std::nullopt;
        }
        return StepResult{false, kUnzipNotOneFile,
                          "Decompression unsuccessful.\r\nThe archive holds " +
                              describeEntry(zip, 0) + " instead of one file."};
    }
    // A negative count, which is how libzip reports a failure, is reported like an empty archive.
    if (count <= 0) {
        return StepResult{false, kUnzipNotOneFile,
                          "Decompression unsuccessful.\r\nThe archive holds no entry instead of "
                          "one file."};
    }
    // At most three entries are named. For 5 entries the message names the first three and adds "
    // and 2 more".
    constexpr zip_int64_t kNamed = 3;
    std::string held;
    for (zip_int64_t i = 0; i < count && i < kNamed; ++i) {
        held += (i == 0 ? "" : ", ") + describeEntry(zip, static_cast<zip_uint64_t>(i));
    }
    if (count > kNamed) {
        held += " and " + std::to_string(count - kNamed) + " more";
    }
    return StepResult{false, kUnzipNotOneFile,
                      "Decompression unsuccessful.\r\nThe archive holds " + std::to_string(count) +
                          " entries instead of one file: " + held + "."};
}

// zip_discard closes the archive without writing anything back; archives here are opened
// read-only.
struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ArchivePtr = std::unique_ptr<zip_t, ArchiveCloser>;

struct EntryCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using EntryPtr = std::unique_ptr<zip_file_t, EntryCloser>;

}  // namespace

namespace {

// Little-endian fields of zip headers.
class HeaderBytes {
  public:
    // Each writer emits the low n bytes of its value and drops the rest, so u16(0x12345) writes 45
    // 23.
    HeaderBytes& u16(std::uint32_t v) { return put(v, 2); }
    HeaderBytes& u32(std::uint64_t v) { return put(v, 4); }
    HeaderBytes& u64(std::uint64_t v) { return put(v, 8); }
    HeaderBytes& bytes(std::string_view b) {
        text_.append(b);
        return *this;
    }
    const std::string& text() const { return text_; }
    std::size_t size() const { return text_.size(); }

  private:
    // Least significant byte first: put(0x1234, 2) appends 0x34, then 0x12.
    HeaderBytes& put(std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i, v >>= 8) {
            text_.push_back(static_cast<char>(v & 0xff));
        }
        return *this;
    }
    std::string text_;
};

// Record signatures and field ids as the zip format fixes them, written and compared through
// HeaderBytes and le, so both in little-endian order.
constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint16_t kZip64ExtraId = 0x0001;
constexpr std::uint16_t kAesExtraId = 0x9901;
constexpr std::uint16_t kMethodStore = 0;
constexpr std::uint16_t kMethodDeflate = 8;
constexpr std::uint16_t kMethodAes = 99;
constexpr int kAesStrength256 = 3;
// The 32-bit value that tells a reader the real size or offset is in a zip64 field.
constexpr std::uint64_t kNo32 = 0xffffffff;
// Sizes from here on get 64-bit fields: compressed data may come out slightly larger than the
// input, and the local header is written before either size is known.
constexpr std::uint64_t kZip64From = 0xff000000;
// Below this size the format recommends leaving the CRC out of protected entries, since it
// would tell too much about so little data.
constexpr std::uint64_t kAesCrcFrom = 20;

struct DosTime {
    std::uint16_t time = 0;
    // DOS dates pack the day in bits 0–4, the month in bits 5–8 and the year minus 1980 from bit
    // 9, so day 1 and month 1 give (1 << 5) | 1.
    std::uint16_t date = (1 << 5) | 1;  // 1980-01-01
};

// Local time of the file's modification time. If the conversion fails or the year is before 1980,
// which DOS dates cannot hold, the default date is kept. Seconds are halved to fit 5 bits:
// 14:37:58 packs as (14 << 11) | (37 << 5) | 29.
DosTime dosTime(std::time_t when) {
    std::tm local{};
    DosTime dos;
    if (localtime_r(&when, &local) == nullptr || local.tm_year < 80) {
        return dos;
    }
    dos.time = static_cast<std::uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) |
                                          (local.tm_sec / 2));
    dos.date = static_cast<std::uint16_t>(((local.tm_year - 80) << 9) | ((local.tm_mon + 1) << 5) |
                                          local.tm_mday);
    return dos;
}

// Whether a name is marked as UTF-8: only when it has bytes beyond ASCII that form UTF-8 (file
// names on this system may be any bytes; those are left unmarked, as other zip writers do).
bool needsUtf8Flag(std::string_view name) {
    bool beyondAscii = false;
    for (std::size_t i = 0; i < name.size();) {
        const auto c = static_cast<unsigned char>(name[i]);
        // Sequence length from the lead byte. Continuation bytes (0x80–0xbf), 0xc0, 0xc1 and
        // anything from 0xf5 cannot start a sequence, so they make the name unmarked.
        const std::size_t length = c < 0x80                ? 1
                                   : c >= 0xc2 && c < 0xe0 ? 2
                                   : c >= 0xe0 && c < 0xf0 ? 3
                                   : c >= 0xf0 && c < 0xf5 ? 4
                                                           : 0;
        if (length == 0 || i + length > name.size()) {
            return false;
        }
        // Every following byte must have the form 10xxxxxx. "é" as c3 a9 passes and sets
        // beyondAscii, while c3 41 fails.
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(name[i + k]) & 0xc0) != 0x80) {
                return false;
            }
        }
        beyondAscii = beyondAscii || length > 1;
        i += length;
    }
    // A pure ASCII name stays unmarked even though it is valid UTF-8.
    return beyondAscii;
}

// A read failure of the source, told apart from a write failure of the archive.
struct SourceReadError : IoError {
    using IoError::IoError;
};

}  // namespace

namespace {

// An exception of the sink, carried out of the compression untouched.
struct SinkFailure {
    // Kept as an exception_ptr, inside a type not derived from std::exception, so the IoError and
    // std::exception handlers of compressInto let it pass and it is rethrown unchanged.
    std::exception_ptr error;
};

// Opens the source and learns its size, time and mode.
std::optional<StepResult> openSource(const fs::path& source, std::optional<InputFile>& in,
                                     struct stat& st) {
    // On success `in` stays open and `st` is filled, both for the caller. A failed open or fstat
    // becomes ZIP_ER_OPEN.
    try {
        in.emplace(source);
        if (::fstat(in->descriptor(), &st) != 0) {
            throw IoError("Cannot read " + source.string());
        }
    } catch (const IoError& e) {
        return compressFailure(ZIP_ER_OPEN, e.what());
    }
    return std::nullopt;
}

// Only the first byte written is at the sink's offset 0, the place rewriteStart overwrites.
// Failures of the source, the format and the library become results, while failures of the sink
// are rethrown as thrown.
StepResult compressInto(InputFile& in, const struct stat& st, const fs::path& source,
                        ArchiveSink& sink, const std::string& password, int levelIndex,
                        DeflateOptions deflate) {
    // Every byte given to the sink is counted. It yields the packed size and the central
    // directory's offset.
    std::uint64_t written = 0;
    auto put = [&](const auto* data, std::size_t size) {
        try {
            sink.write(reinterpret_cast<const unsigned char*>(data), size);
        } catch (...) {
            throw SinkFailure{std::current_exception()};
        }
        written += size;
    };
    try {
        const int level = compressionLevel(levelIndex);
        const bool isProtected = !password.empty();
        // The size at open decides the layout; a negative size counts as 0. If the file grows
        // while it is read, the check after the data catches the case where it no longer fits.
        const std::uint64_t expected = static_cast<std::uint64_t>(std::max<off_t>(st.st_size, 0));
        // Chosen before any data: the local header's length depends on it, and the placeholder
        // must match the header written at the end.
        const bool zip64 = expected >= kZip64From;
        // A protected 10-byte file is written as AE-2 with CRC 0, while a 20-byte one keeps its
        // CRC as AE-1.
        const bool withCrc = !isProtected || expected >= kAesCrcFrom;
        const std::uint16_t method = level == 0 ? kMethodStore : kMethodDeflate;
        const std::string name = source.filename().string();
        const bool utf8 = needsUtf8Flag(name);
        // Bit 0 marks the entry as encrypted and bit 11 marks the name as UTF-8.
        const std::uint16_t flags = (isProtected ? 1 : 0) | (utf8 ? 1 << 11 : 0);
        // Version needed to extract, ten times the zip version: 5.1 for AES, 4.5 for zip64, 2.0
        // for deflate, 1.0 for stored.
        const std::uint16_t needed = isProtected              ? 51
                                     : zip64                  ? 45
                                     : method == kMethodStore ? 10
                                                              : 20;
        const DosTime when = dosTime(st.st_mtime);

        HeaderBytes aesExtra;
        if (isProtected) {
            // AES extra field: id, data size 7, vendor version 1 (AE-1, CRC kept) or 2 (AE-2),
            // vendor "AE", then one strength byte and the real method, which makes 2 + 2 + 1 + 2
            // bytes.
            aesExtra.u16(kAesExtraId).u16(7).u16(withCrc ? 1 : 2).bytes("AE");
            aesExtra.bytes(std::string(1, static_cast<char>(kAesStrength256))).u16(method);
        }
        // The zip64 field holds 8-byte uncompressed and compressed sizes, 16 bytes in all. No
        // offset is needed, since the local header is at offset 0.
        auto sizesExtra = [&](std::uint64_t size, std::uint64_t packed) {
            HeaderBytes extra;
            if (zip64) {
                extra.u16(kZip64ExtraId).u16(16).u64(size).u64(packed);
            }
            return extra;
        };
        // When protected, the method field says 99 and the real method is in the AES extra field.
        auto localHeader = [&](std::uint32_t crc, std::uint64_t size, std::uint64_t packed) {
            const HeaderBytes extra = sizesExtra(size, packed);
            HeaderBytes h;
            h.u32(kLocalSignature).u16(needed).u16(flags);
            h.u16(isProtected ? kMethodAes : method).u16(when.time).u16(when.date).u32(crc);
            h.u32(zip64 ? kNo32 : packed).u32(zip64 ? kNo32 : size);
            h.u16(static_cast<std::uint32_t>(name.size()));
            h.u16(static_cast<std::uint32_t>(extra.size() + aesExtra.size()));
            h.bytes(name).bytes(extra.text()).bytes(aesExtra.text());
            return h;
        };
        // The header's length depends only on the name and the extra fields, never on the CRC or
        // size values. So a zero-filled placeholder of the same length can be written now and
        // overwritten once those are known.
        const std::size_t headerSize = localHeader(0, 0, 0).size();
        put(std::string(headerSize, '\0').data(), headerSize);

        std::optional<ZipAesCipher> cipher;
        if (isProtected) {
            // 16 bytes of salt for strength 3 (4 + 4 * 3).
            const std::vector<unsigned char> salt = ZipAesCipher::randomSalt(kAesStrength256);
            cipher.emplace(password, salt.data(), kAesStrength256);
            put(salt.data(), salt.size());
            put(cipher->verifier().data(), cipher->verifier().size());
        }
        // Read failures are rethrown as SourceReadError so the handlers below report ZIP_ER_READ
        // for them, not ZIP_ER_WRITE.
        auto read = [&](unsigned char* data, std::size_t size) {
            try {
                return in.read(reinterpret_cast<char*>(data), size);
            } catch (const IoError& e) {
                throw SourceReadError(e.what());
            }
        };
        // Each run is encrypted in place before it goes out, so the authentication code covers
        // exactly the bytes written, in order.
        auto write = [&](unsigned char* data, std::size_t size) {
            if (cipher) {
                cipher->encrypt(data, size);
            }
            put(data, size);
        };
        DeflateResult data;
        if (method == kMethodDeflate) {
            deflate.level = level;
            if (expected <= deflate.chunkSize) {
                deflate.threads = 1;  // one chunk: starting workers would cost more than it gains
            }
            data = deflateStream(read, write, deflate);
        } else {
            // Stored path: the CRC is taken over the plain data before write() encrypts the buffer
            // in place. A read of 0 ends the loop.
            auto buffer = std::make_unique<unsigned char[]>(kIoBufferSize);
            std::uint32_t crc = 0;
            for (std::size_t n; (n = read(buffer.get(), kIoBufferSize)) > 0;) {
                crc = crc32Update(crc, buffer.get(), n);
                data.inputSize += n;
                write(buffer.get(), n);
            }
            data.crc = static_cast<std::uint32_t>(crc);
        }
        // The code follows the data directly and ends the cipher; no more encrypt calls may
        // follow.
        if (cipher) {
            const auto code = cipher->authCode();
            put(code.data(), code.size());
        }
        // The packed size counts salt, verifier and authentication code along with the data, as
        // the zip AES format has it.
        const std::uint64_t packed = written - headerSize;
        // Without zip64 fields, sizes of 0xffffffff and up cannot be stored. This is reached only
        // when the file grew after its size was taken.
        if (!zip64 && (packed >= kNo32 || data.inputSize >= kNo32)) {
            throw VelError(source.string() + " grew past 4 GiB while it was compressed.");
        }
        const std::uint32_t crc = withCrc ? data.crc : 0;
        const HeaderBytes local = localHeader(crc, data.inputSize, packed);
        try {
            // Overwrites the placeholder at offset 0. Its length is unchanged, since the zip64
            // choice and the extra fields are the same as before.
            sink.rewriteStart(reinterpret_cast<const unsigned char*>(local.text().data()),
                              local.size());
        } catch (...) {
            throw SinkFailure{std::current_exception()};
        }

        const std::uint64_t directoryOffset = written;
        const HeaderBytes extra = sizesExtra(data.inputSize, packed);
        HeaderBytes central;
        // Version made by: upper byte 3 (Unix), so readers take the attributes below as Unix
        // modes; lower byte 63 (6.3).
        central.u32(kCentralSignature).u16((3 << 8) | 63).u16(needed).u16(flags);
        central.u16(isProtected ? kMethodAes : method).u16(when.time).u16(when.date).u32(crc);
        central.u32(zip64 ? kNo32 : packed).u32(zip64 ? kNo32 : data.inputSize);
        central.u16(static_cast<std::uint32_t>(name.size()));
        central.u16(static_cast<std::uint32_t>(extra.size() + aesExtra.size()));
        // Comment length, disk number and internal attributes are 0. External attributes carry a
        // regular-file mode in their upper half: mode 0644 gives (0100644) << 16. The last field
        // is the local header's offset, 0.
        central.u16(0).u16(0).u16(0).u32((0100000u | (st.st_mode & 0777u)) << 16).u32(0);
        central.bytes(name).bytes(extra.text()).bytes(aesExtra.text());
        put(central.text().data(), central.size());

        HeaderBytes end;
        // A directory at 4 GiB or beyond is pointed to only through the zip64 records, with the
        // marker in the classic record.
        const bool farDirectory = directoryOffset >= kNo32;
        if (zip64) {
            const std::uint64_t zip64End = written;
            // The zip64 end record gives its size from the field after this one, 44 bytes. Then:
            // version made by, version needed 4.5, disk numbers 0, one entry on this disk and one
            // in total, directory size and offset. The locator then points at the record from disk
            // 0 of 1 disk.
            end.u32(kZip64EndSignature).u64(44).u16((3 << 8) | 63).u16(45).u32(0).u32(0);
            end.u64(1).u64(1).u64(central.size()).u64(directoryOffset);
            end.u32(kZip64LocatorSignature).u32(0).u64(zip64End).u32(1);
        }
        // Classic end record: disk numbers 0, one entry twice, the directory's size, its offset or
        // the marker, and no comment.
        end.u32(kEndSignature).u16(0).u16(0).u16(1).u16(1).u32(central.size());
        end.u32(farDirectory ? kNo32 : directoryOffset).u16(0);
        put(end.text().data(), end.size());
    } catch (const SinkFailure& failure) {
        std::rethrow_exception(failure.error);
    } catch (const SourceReadError& e) {
        return compressFailure(ZIP_ER_READ, e.what());
    } catch (const IoError& e) {
        return compressFailure(ZIP_ER_WRITE, e.what());
    } catch (const std::exception& e) {
        return compressFailure(ZIP_ER_INTERNAL, e.what());
    }
    return {true, 0, "File compression successful."};
}

// Writes straight through to the archive file. rewriteStart writes at offset 0, over the
// placeholder.
class FileSink final : public ArchiveSink {
  public:
    explicit FileSink(OutputFile& out) : out_(out) {}
    void write(const unsigned char* data, std::size_t size) override {
        out_.write(reinterpret_cast<const char*>(data), size);
    }
    void rewriteStart(const unsigned char* data, std::size_t size) override {
        out_.writeAt(0, reinterpret_cast<const char*>(data), size);
    }

  private:
    OutputFile& out_;
};

}  // namespace

// Uses default deflate options.
StepResult CompressFile(const fs::path& source, const fs::path& archive,
                        const std::string& password, int levelIndex) {
    return CompressFile(source, archive, password, levelIndex, DeflateOptions{});
}

StepResult CompressFile(const fs::path& source, const fs::path& archive,
                        const std::string& password, int levelIndex, DeflateOptions deflate) {
    std::optional<InputFile> in;
    struct stat st {};
    // The source is opened before the archive, so a missing source creates no archive file.
    if (auto failed = openSource(source, in, st)) {
        return *failed;
    }
    std::optional<OutputFile> out;
    try {
        out.emplace(archive);
    } catch (const IoError& e) {
        return compressFailure(ZIP_ER_OPEN, e.what());
    }
    try {
        FileSink sink(*out);
        StepResult result = compressInto(*in, st, source, sink, password, levelIndex, deflate);
        // The file is closed only after a successful compression; after a failed result it is left
        // to OutputFile's destructor.
        if (result.ok) {
            out->close();
        }
        return result;
    } catch (const IoError& e) {
        return compressFailure(ZIP_ER_WRITE, e.what());
    }
}

// With a caller's sink, the sink's exceptions reach the caller as they were thrown.
StepResult CompressFile(const fs::path& source, ArchiveSink& sink, const std::string& password,
                        int levelIndex, DeflateOptions deflate) {
    std::optional<InputFile> in;
    struct stat st {};
    if (auto failed = openSource(source, in, st)) {
        return *failed;
    }
    return compressInto(*in, st, source, sink, password, levelIndex, deflate);
}

namespace {

// Reads n bytes as little-endian: bytes 34 12 with n = 2 give 0x1234.
std::uint64_t le(const unsigned char* p, int n) {
    std::uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i) {
        v = (v << 8) | p[i];
    }
    return v;
}

// Where the one entry's stored data lie and how they are protected, read from the archive's
// own directory. nullopt when the layout is anything this reader does not take on; the general
// reader handles those.
struct AesEntry {
    std::uint64_t dataOffset = 0;
    std::uint64_t packedSize = 0;
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
    std::uint16_t method = 0;  // the real method under the protection
    int strength = 0;
    bool withCrc = true;  // AE-1: the CRC is kept; AE-2: it is zero
};

std::optional<AesEntry> locateAesEntry(InputFile& in) {
    const std::uint64_t fileSize = in.size();
    // The buffer is resized first, so it has `size` bytes even on failure. Ranges past the end of
    // the file are refused before any read, and short reads are continued until a read returns 0.
    auto readExactly = [&](std::uint64_t offset, std::size_t size, std::vector<unsigned char>& to) {
        to.resize(size);
        if (offset > fileSize || fileSize - offset < size) {
            return false;
        }
        std::size_t got = 0;
        while (got < size) {
            const std::size_t n =
                in.readAt(reinterpret_cast<char*>(to.data() + got), size - got, offset + got);
            if (n == 0) {
                return false;
            }
            got += n;
        }
        return true;
    };
    // The end record is 22 bytes and may be followed by a comment of up to 0xffff bytes. The tail
    // covers the largest possible span, or the whole file if smaller.
    constexpr std::size_t kEndSize = 22;
    const std::size_t tailSize =
        static_cast<std::size_t>(std::min<std::uint64_t>(fileSize, kEndSize + 0xffff));
    std::vector<unsigned char> tail;
    if (tailSize < kEndSize || !readExactly(fileSize - tailSize, tailSize, tail)) {
        return std::nullopt;
    }
    // Scans backwards from the last place a 22-byte record fits, checking position 0 last. The
    // check after the loop tells a match at 0 from no match.
    std::size_t endAt = tailSize - kEndSize + 1;
    do {
        --endAt;
    } while (endAt > 0 && le(&tail[endAt], 4) != kEndSignature);
    if (le(&tail[endAt], 4) != kEndSignature) {
        return std::nullopt;
    }
    // Offset 16 of the end record is the directory's offset. The marker means it is in the zip64
    // end record instead.
    std::uint64_t directory = le(&tail[endAt + 16], 4);
    if (directory == kNo32) {
        const std::uint64_t endOffset = fileSize - tailSize + endAt;
        std::vector<unsigned char> record;
        // The 20-byte locator lies right before the end record and gives the zip64 end record's
        // offset at its byte 8. That record is read as 56 bytes, with the directory offset at byte
        // 48.
        if (endOffset < 20 || !readExactly(endOffset - 20, 20, record) ||
            le(record.data(), 4) != kZip64LocatorSignature ||
            !readExactly(le(&record[8], 8), 56, record) ||
            le(record.data(), 4) != kZip64EndSignature) {
            return std::nullopt;
        }
        directory = le(&record[48], 8);
    }
    std::vector<unsigned char> header;
    // Only the first 46-byte directory header is read; decompressInto calls this only after
    // notOneFile has accepted exactly one entry.
    if (!readExactly(directory, 46, header) || le(header.data(), 4) != kCentralSignature) {
        return std::nullopt;
    }
    AesEntry entry;
    // Directory header fields: CRC at 16, compressed size at 20, uncompressed size at 24, name and
    // extra lengths at 28 and 30, local header offset at 42, method at 10.
    entry.crc = static_cast<std::uint32_t>(le(&header[16], 4));
    entry.packedSize = le(&header[20], 4);
    entry.size = le(&header[24], 4);
    std::uint64_t local = le(&header[42], 4);
    const std::size_t nameSize = le(&header[28], 2);
    const std::size_t extraSize = le(&header[30], 2);
    if (le(&header[10], 2) != kMethodAes) {
        return std::nullopt;
    }
    std::vector<unsigned char> extra;
    if (!readExactly(directory + 46 + nameSize, extraSize, extra)) {
        return std::nullopt;
    }
    // Walks the extra fields as id, size and data. A field overrunning the extra area refuses the
    // layout.
    for (std::size_t at = 0; at + 4 <= extra.size();) {
        const std::uint64_t id = le(&extra[at], 2);
        const std::size_t size = le(&extra[at + 2], 2);
        const unsigned char* field = &extra[at + 4];
        if (at + 4 + size > extra.size()) {
            return std::nullopt;
        }
        if (id == kZip64ExtraId) {
            std::size_t used = 0;
            // The zip64 field holds only the values whose 32-bit field is the marker, in the order
            // uncompressed size, compressed size, offset, matching what compressInto writes.
            for (std::uint64_t* value : {&entry.size, &entry.packedSize, &local}) {
                if (*value == kNo32) {
                    if (used + 8 > size) {
                        return std::nullopt;
                    }
                    *value = le(field + used, 8);
                    used += 8;
                }
            }
        } else if (id == kAesExtraId && size >= 7 && field[2] == 'A' && field[3] == 'E') {
            entry.withCrc = le(field, 2) == 1;
            entry.strength = field[4];
            entry.method = static_cast<std::uint16_t>(le(field + 5, 2));
        }
        at += 4 + size;
    }
    // Strength 0, which means no AES field was found, and methods other than stored or deflate,
    // are left to libzip.
    if (entry.strength < 1 || entry.strength > 3 ||
        (entry.method != kMethodStore && entry.method != kMethodDeflate) ||
        !readExactly(local, 30, header) || le(header.data(), 4) != kLocalSignature) {
        return std::nullopt;
    }
    // The data start after the local header's own name and extra lengths (offsets 26 and 28),
    // which may differ from the directory's.
    entry.dataOffset = local + 30 + le(&header[26], 2) + le(&header[28], 2);
    // The stated packed size must fit in the file from dataOffset on.
    if (entry.dataOffset > fileSize || fileSize - entry.dataOffset < entry.packedSize) {
        return std::nullopt;
    }
    return entry;
}

struct InflateEnd {
    void operator()(z_stream* stream) const { inflateEnd(stream); }
};

// Authenticates the pieces of a protected entry in order and decrypts each in place (the code
// is over the encrypted bytes), on a thread of its own when the entry is large: the reader then
// reads, inflates, checks and writes while the cipher works, and each of two processors has
// about half of the work. Two pieces may be handed over at once, so that the cipher goes on to
// the next piece without waiting for the reader to wake up.
class PieceDecryptor {
  public:
    // The stage's work for piece n takes it from slot n % 2, which add() filled before counting
    // the piece.
    PieceDecryptor(ZipAesCipher& cipher, bool threaded)
        : cipher_(cipher),
          stage_(
              [this](std::size_t n) {
                  const Piece& piece = pieces_[n % pieces_.size()];
                  cipher_.decrypt(piece.data, piece.size);
              },
              threaded) {}

    // Hands over the next piece, which stays the decryptor's until waitFor() has seen it done.
    // At most two pieces may be handed over and not yet waited for.
    void add(unsigned char* data, std::size_t size) {
        // With pieces 0 and 1 outstanding, piece 2 would go into slot 0, so piece 0 must have been
        // waited for first.
        pieces_[stage_.added() % pieces_.size()] = {data, size};
        stage_.add();
    }

    // Waits until the first `count` pieces handed over are decrypted. Rethrows a failure of the
    // crypto library.
    void waitFor(std::size_t count) { stage_.waitFor(count); }

    std::size_t added() const { return stage_.added(); }

  private:
    struct Piece {
        unsigned char* data = nullptr;
        std::size_t size = 0;
    };

    ZipAesCipher& cipher_;
    std::array<Piece, 2> pieces_;
    // Last: its thread ends before the pieces it works on go.
    PipelineStage stage_;
};

using OpenPlainOutput = std::function<std::unique_ptr<PlainOutput>()>;

// Reads an AES-protected entry with the cipher working on whole buffers. The output is put in
// place only after the authentication code and the CRC both hold.
StepResult extractAesEntry(InputFile& in, const AesEntry& entry, const OpenPlainOutput& output,
                           const std::string& password) {
    // For strength 3 the overhead is 16 + 2 + 10 = 28 bytes, and any entry shorter than that
    // cannot hold data.
    const std::size_t saltSize = ZipAesCipher::saltSize(entry.strength);
    const std::size_t overhead =
        saltSize + ZipAesCipher::kVerifierSize + ZipAesCipher::kAuthCodeSize;
    if (password.empty() || entry.packedSize < overhead) {
        return skipped();
    }
    std::uint64_t at = entry.dataOffset;
    std::vector<unsigned char> head(saltSize + ZipAesCipher::kVerifierSize);
    if (in.readAt(reinterpret_cast<char*>(head.data()), head.size(), at) != head.size()) {
        return skipped();
    }
    at += head.size();
    ZipAesCipher cipher(password, head.data(), entry.strength);
    // A verifier mismatch means a wrong password or damaged data. It is reported as skipped before
    // any output is opened.
    if (!std::equal(cipher.verifier().begin(), cipher.verifier().end(), head.begin() + saltSize)) {
        return skipped();
    }

    // Opened only after the password check. Nothing reaches the caller's file unless commit() runs
    // at the end.
    const std::unique_ptr<PlainOutput> out = output();
    z_stream stream{};
    // Owns &stream only to run inflateEnd. It is set after a successful init, so inflateEnd never
    // runs on an uninitialised stream.
    std::unique_ptr<z_stream, InflateEnd> inflating;
    if (entry.method == kMethodDeflate) {
        // Negative window bits select raw deflate with no zlib header, as zip stores it.
        if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
            return unzipFailure(ZIP_ER_ZLIB, "zlib cannot start decompressing");
        }
        inflating.reset(&stream);
    }
    // Two pieces of input: while the cipher works on one, the other is read, inflated and
    // written. Large pieces keep the hand-overs between the threads few (each costs a wake-up),
    // and output pieces larger than the output's own buffer are written without a copy into it.
    constexpr std::size_t kPiece = 4 * kIoBufferSize;
    std::unique_ptr<unsigned char[]> inputs[2] = {std::make_unique<unsigned char[]>(kPiece),
                                                  std::make_unique<unsigned char[]>(kPiece)};
    auto inflated = std::make_unique<unsigned char[]>(kPiece);
    std::uint32_t crc = 0;
    std::uint64_t produced = 0;
    // A stored entry has no stream to end, so the drain loop after the input is skipped.
    bool streamEnded = entry.method != kMethodDeflate;
    auto emit = [&](const unsigned char* data, std::size_t size) {
        crc = crc32Update(crc, data, size);
        produced += size;
        out->write(reinterpret_cast<const char*>(data), size);
    };
    // False when the data cannot be the entry's.
    auto consume = [&](unsigned char* plain, std::size_t size) {
        // A piece must be decrypted before it is consumed. The plain data update the CRC and size
        // and go out as they come.
        if (entry.method == kMethodStore) {
            emit(plain, size);
            return true;
        }
        stream.next_in = plain;
        stream.avail_in = static_cast<uInt>(size);
        // Each round fills up to kPiece of output. Z_BUF_ERROR only means no progress was
        // possible, so it is not fatal.
        while (stream.avail_in > 0) {
            if (streamEnded) {
                return false;  // data after the end of the stream
            }
            stream.next_out = inflated.get();
            stream.avail_out = static_cast<uInt>(kPiece);
            const int rc = inflate(&stream, Z_NO_FLUSH);
            if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
                return false;
            }
            emit(inflated.get(), kPiece - stream.avail_out);
            streamEnded = rc == Z_STREAM_END;
            // No progress with room still left in the output means the input is used up; the rest
            // waits for the next piece.
            if (rc == Z_BUF_ERROR && stream.avail_out != 0) {
                break;
            }
        }
        return true;
    };
    // Bytes of encrypted data between verifier and authentication code.
    std::uint64_t left = entry.packedSize - overhead;
    constexpr std::uint64_t kDecryptAsideFrom = 4 * kIoBufferSize;
    // Goes before the buffers it works on.
    PieceDecryptor decryptor(cipher,
                             left >= kDecryptAsideFrom && std::thread::hardware_concurrency() > 1);
    // The piece before the current one: the cipher finishes it while the current one is read,
    // and goes on to the current one while the one before is inflated and written.
    unsigned char* previous = nullptr;
    std::size_t previousSize = 0;
    // Each round reads into the buffer two pieces back, which was consumed in the round before
    // last. It hands that piece over, then waits for all but the newest and consumes the previous
    // one while the newest is decrypted.
    for (int current = 0; left > 0; current ^= 1) {
        unsigned char* const input = inputs[current].get();
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, kPiece));
        const std::size_t n = in.readAt(reinterpret_cast<char*>(input), want, at);
        // The file ended before the stated size.
        if (n == 0) {
            return skipped();
        }
        at += n;
        left -= n;
        decryptor.add(input, n);
        if (previous != nullptr) {
            decryptor.waitFor(decryptor.added() - 1);
            if (!consume(previous, previousSize)) {
                return skipped();
            }
        }
        previous = input;
        previousSize = n;
    }
    // All pieces must be done before the last one is consumed and before authCode() ends the
    // cipher.
    decryptor.waitFor(decryptor.added());
    if (previous != nullptr && !consume(previous, previousSize)) {
        return skipped();
    }
    // Output still held inside zlib once the input is all in.
    while (!streamEnded) {
        stream.next_out = inflated.get();
        stream.avail_out = static_cast<uInt>(kPiece);
        // Z_FINISH drains zlib. Z_BUF_ERROR with a full output buffer only means more output
        // follows; any other failure, such as a truncated stream, skips.
        const int rc = inflate(&stream, Z_FINISH);
        emit(inflated.get(), kPiece - stream.avail_out);
        if (rc == Z_STREAM_END) {
            streamEnded = true;
        } else if (rc != Z_OK && !(rc == Z_BUF_ERROR && stream.avail_out == 0)) {
            return skipped();
        }
    }
    std::array<unsigned char, ZipAesCipher::kAuthCodeSize> code{};
    // The code must follow the data directly and match. The size must match, and the CRC too for
    // AE-1 entries; any mismatch skips without committing.
    if (in.readAt(reinterpret_cast<char*>(code.data()), code.size(), at) != code.size() ||
        code != cipher.authCode() || produced != entry.size ||
        (entry.withCrc && crc != entry.crc)) {
        return skipped();
    }
    out->commit();
    return {true, 0, {}};
}

}  // namespace

namespace {

StepResult decompressInto(const fs::path& archive, const OpenPlainOutput& output,
                          const std::string& password) {
    int errorCode = 0;
    zip_t* raw = zip_open(archive.string().c_str(), ZIP_RDONLY, &errorCode);
    if (raw == nullptr) {
        // Files libzip does not take as zip archives are skipped, not reported as failures.
        if (errorCode == ZIP_ER_NOZIP || errorCode == ZIP_ER_INCONS) {
            return skipped();
        }
        zip_error_t error;
        zip_error_init_with_code(&error, errorCode);
        StepResult result = unzipFailure(errorCode, zipErrorText(&error));
        zip_error_fini(&error);
        return result;
    }
    ArchivePtr zip(raw);
    if (auto refused = notOneFile(zip.get())) {
        return *refused;
    }
    zip_stat_t stat;
    zip_stat_init(&stat);
    // An entry whose stat fails or whose encryption is unknown also counts as protected, so its
    // data errors are later skipped rather than reported as damage.
    const bool isProtected = zip_stat_index(zip.get(), 0, 0, &stat) != 0 ||
                             (stat.valid & ZIP_STAT_ENCRYPTION_METHOD) == 0 ||
                             stat.encryption_method != ZIP_EM_NONE;
    // AES entries go through the buffered reader first. When locateAesEntry refuses the layout,
    // libzip's reader takes over.
    if (isProtected && (stat.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 &&
        (stat.encryption_method == ZIP_EM_AES_128 || stat.encryption_method == ZIP_EM_AES_192 ||
         stat.encryption_method == ZIP_EM_AES_256)) {
        try {
            InputFile in(archive);
            if (const std::optional<AesEntry> entry = locateAesEntry(in)) {
                StepResult result = extractAesEntry(in, *entry, output, password);
                if (result.ok) {
                    result.message = "Successfully unpacked " + archive.string();
                }
                return result;
            }
        } catch (const IoError& e) {
            return unzipFailure(ZIP_ER_WRITE, e.what());
        }
    }
    zip_file_t* rawEntry =
        zip_fopen_index_encrypted(zip.get(), 0, 0, password.empty() ? nullptr : password.c_str());
    if (rawEntry == nullptr) {
        zip_error_t* error = zip_get_error(zip.get());
        const int code = zip_error_code_zip(error);
        // A missing or wrong password that libzip catches on opening skips the archive.
        if (code == ZIP_ER_WRONGPASSWD || code == ZIP_ER_NOPASSWD) {
            return skipped();
        }
        return unzipFailure(code, zipErrorText(error));
    }
    EntryPtr entry(rawEntry);

    try {
        const std::unique_ptr<PlainOutput> out = output();
        auto buffer = std::make_unique<char[]>(kIoBufferSize);
        for (;;) {
            const zip_int64_t n = zip_fread(entry.get(), buffer.get(), kIoBufferSize);
            // A negative count is a read error. libzip reports a CRC mismatch here as well, once
            // the data are all read.
            if (n < 0) {
                zip_error_t* error = zip_file_get_error(entry.get());
                const int code = zip_error_code_zip(error);
                // A traditional PKWARE password that passes the check byte but is still wrong
                // shows up as a data or checksum error; without a password it is damage.
                if (code == ZIP_ER_CRC || code == ZIP_ER_ZLIB || code == ZIP_ER_COMPRESSED_DATA ||
                    code == ZIP_ER_WRONGPASSWD) {
                    if (isProtected) {
                        return skipped();
                    }
                    const char* name = zip_get_name(zip.get(), 0, 0);
                    return unzipFailure(code, "Corrupted data in the archive's entry \"" +
                                                  escapeControls(name != nullptr ? name : "") +
                                                  "\": " + zipErrorText(error) + ".");
                }
                return unzipFailure(code, zipErrorText(error));
            }
            if (n == 0) {
                break;
            }
            out->write(buffer.get(), static_cast<std::size_t>(n));
        }
        // Committed only after the last read returned 0, so every check libzip makes on the data
        // has passed.
        out->commit();
    } catch (const IoError& e) {
        return unzipFailure(ZIP_ER_WRITE, e.what());
    }
    return {true, 0, "Successfully unpacked " + archive.string()};
}

// The file output of DecompressFile: a scratch file beside `output`, put in place on commit.
class ReplacingPlainOutput : public PlainOutput {
  public:
    explicit ReplacingPlainOutput(const fs::path& output) : out_(output) {}
    void write(const char* data, std::size_t size) override { out_.file().write(data, size); }
    void commit() override { out_.commit(); }

  private:
    ReplacingOutputFile out_;
};

// Hands the caller's output to the reader without giving it away.
class BorrowedPlainOutput : public PlainOutput {
  public:
    // Forwards to the caller's output. The reader's unique_ptr destroys only this wrapper, never
    // the output it refers to.
    explicit BorrowedPlainOutput(PlainOutput& output) : output_(output) {}
    void write(const char* data, std::size_t size) override { output_.write(data, size); }
    void commit() override { output_.commit(); }

  private:
    PlainOutput& output_;
};

}  // namespace

// Each decompressInto path calls the factory at most once, so one scratch file is made at most.
StepResult DecompressFile(const fs::path& archive, const fs::path& output,
                          const std::string& password) {
    return decompressInto(
        archive, [&output] { return std::make_unique<ReplacingPlainOutput>(output); }, password);
}

// The caller's output gets write and commit calls only; it stays the caller's.
StepResult DecompressFile(const fs::path& archive, PlainOutput& output,
                          const std::string& password) {
    return decompressInto(
        archive, [&output] { return std::make_unique<BorrowedPlainOutput>(output); }, password);
}

}  // namespace vel::engine
