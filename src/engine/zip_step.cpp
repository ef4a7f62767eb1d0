#include "engine/zip_step.h"

#include <zip.h>

#include <memory>
#include <optional>

#include "engine/errors.h"
#include "engine/file_io.h"
#include "engine/text_util.h"

namespace fs = std::filesystem;

namespace vel::engine {

namespace {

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
    return text != nullptr ? text : "unknown error";
}

// libzip codes are positive; they pass through as our own result codes.
StepResult compressFailure(int code, const std::string& detail) {
    return {false, code == 0 ? ZIP_ER_INTERNAL : code, "File compression failed.\r\n" + detail};
}

StepResult unzipFailure(int code, const std::string& detail) {
    return {false, code == 0 ? ZIP_ER_INTERNAL : code, "Decompression unsuccessful.\r\n" + detail};
}

StepResult skipped() {
    return {false, kUnzipSkipped, kUnzipSkippedMessage};
}

// Archives made elsewhere may carry folders and links; only a plain file can be the entry.
enum class EntryKind { File, Folder, Link };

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
    if (count <= 0) {
        return StepResult{false, kUnzipNotOneFile,
                          "Decompression unsuccessful.\r\nThe archive holds no entry instead of "
                          "one file."};
    }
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

struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ArchivePtr = std::unique_ptr<zip_t, ArchiveCloser>;

struct EntryCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using EntryPtr = std::unique_ptr<zip_file_t, EntryCloser>;

}  // namespace

StepResult CompressFile(const fs::path& source, const fs::path& archive,
                        const std::string& password, int levelIndex) {
    int errorCode = 0;
    zip_t* raw = zip_open(archive.string().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &errorCode);
    if (raw == nullptr) {
        zip_error_t error;
        zip_error_init_with_code(&error, errorCode);
        StepResult result = compressFailure(errorCode, zipErrorText(&error));
        zip_error_fini(&error);
        return result;
    }
    ArchivePtr zip(raw);
    auto failWithArchiveError = [&]() {
        zip_error_t* error = zip_get_error(zip.get());
        return compressFailure(zip_error_code_zip(error), zipErrorText(error));
    };

    zip_source_t* src = zip_source_file(zip.get(), source.string().c_str(), 0, -1);
    if (src == nullptr) {
        return failWithArchiveError();
    }
    const std::string entryName = source.filename().string();
    const zip_int64_t index = zip_file_add(zip.get(), entryName.c_str(), src, ZIP_FL_ENC_GUESS);
    if (index < 0) {
        zip_source_free(src);
        return failWithArchiveError();
    }
    const int level = compressionLevel(levelIndex);
    const zip_int32_t method = level == 0 ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
    if (zip_set_file_compression(zip.get(), static_cast<zip_uint64_t>(index), method,
                                 static_cast<zip_uint32_t>(level)) != 0) {
        return failWithArchiveError();
    }
    if (!password.empty() && zip_file_set_encryption(zip.get(), static_cast<zip_uint64_t>(index),
                                                     ZIP_EM_AES_256, password.c_str()) != 0) {
        return failWithArchiveError();
    }
    if (zip_close(zip.get()) != 0) {
        return failWithArchiveError();  // the archive path keeps what it held: the caller's
    }
    zip.release();  // zip_close freed it
    return {true, 0, "File compression successful."};
}

StepResult DecompressFile(const fs::path& archive, const fs::path& output,
                          const std::string& password) {
    int errorCode = 0;
    zip_t* raw = zip_open(archive.string().c_str(), ZIP_RDONLY, &errorCode);
    if (raw == nullptr) {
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
    const bool isProtected = zip_stat_index(zip.get(), 0, 0, &stat) != 0 ||
                             (stat.valid & ZIP_STAT_ENCRYPTION_METHOD) == 0 ||
                             stat.encryption_method != ZIP_EM_NONE;
    zip_file_t* rawEntry =
        zip_fopen_index_encrypted(zip.get(), 0, 0, password.empty() ? nullptr : password.c_str());
    if (rawEntry == nullptr) {
        zip_error_t* error = zip_get_error(zip.get());
        const int code = zip_error_code_zip(error);
        if (code == ZIP_ER_WRONGPASSWD || code == ZIP_ER_NOPASSWD) {
            return skipped();
        }
        return unzipFailure(code, zipErrorText(error));
    }
    EntryPtr entry(rawEntry);

    try {
        ReplacingOutputFile out(output);
        auto buffer = std::make_unique<char[]>(kIoBufferSize);
        for (;;) {
            const zip_int64_t n = zip_fread(entry.get(), buffer.get(), kIoBufferSize);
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
            out.file().write(buffer.get(), static_cast<std::size_t>(n));
        }
        out.commit();
    } catch (const IoError& e) {
        return unzipFailure(ZIP_ER_WRITE, e.what());
    }
    return {true, 0, "Successfully unpacked " + archive.string()};
}

}  // namespace vel::engine
