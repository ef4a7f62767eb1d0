#include "engine/zip_step.h"

#include <zip.h>

#include <memory>

#include "engine/errors.h"
#include "engine/file_io.h"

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
    if (zip_get_num_entries(zip.get(), 0) < 1) {
        return skipped();
    }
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
                // shows up as a data or checksum error.
                if (code == ZIP_ER_CRC || code == ZIP_ER_ZLIB || code == ZIP_ER_WRONGPASSWD) {
                    return skipped();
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
