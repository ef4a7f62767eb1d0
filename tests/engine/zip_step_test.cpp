// The zip step's own archives: chunked deflate that any inflater reads, and AES protection that
// other zip implementations open (and that opens theirs).
#include <gtest/gtest.h>
#include <zip.h>
#include <zlib.h>

#include <cstdlib>
#include <stdexcept>

#include "engine/chunked_deflate.h"
#include "engine/file_io.h"
#include "engine/zip_step.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace vel::engine {
namespace {

// Inflates a raw deflate stream (negative window bits mean no zlib or gzip wrapper). It fails the
// test if the stream does not reach its end or leaves bytes after it.
std::string inflateRaw(const std::string& packed) {
    z_stream stream{};
    EXPECT_EQ(inflateInit2(&stream, -MAX_WBITS), Z_OK);
    std::string out;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    stream.avail_in = static_cast<uInt>(packed.size());
    int rc = Z_OK;
    // Loops while inflate reports Z_OK. Z_STREAM_END ends the loop normally, and any error code
    // also ends it and then fails the check below.
    while (rc == Z_OK) {
        char buffer[65536];
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        rc = inflate(&stream, Z_NO_FLUSH);
        // Appends only the bytes inflate wrote: the buffer size minus the space left unused.
        out.append(buffer, sizeof buffer - stream.avail_out);
    }
    EXPECT_EQ(rc, Z_STREAM_END);
    EXPECT_EQ(stream.avail_in, 0u) << "bytes after the end of the stream";
    inflateEnd(&stream);
    return out;
}

// A random 8 KiB piece repeated: a chunk compresses well only when it sees the one before it.
std::string repeatedPiece(std::size_t size) {
    const std::string piece = test::randomBytes(8192, 11);
    std::string bytes;
    // Appends whole pieces until the size is reached, then trims the tail; size 0 gives an empty
    // string.
    while (bytes.size() < size) {
        bytes += piece;
    }
    bytes.resize(size);
    return bytes;
}

struct Deflated {
    std::string packed;
    DeflateResult result;
};

// Feeds the string to deflateStream in reads of at most 5000 bytes and gathers every written piece
// into packed. It keeps the returned sizes and CRC beside the packed bytes.
Deflated deflateString(const std::string& bytes, const DeflateOptions& options) {
    Deflated d;
    std::size_t at = 0;
    d.result = deflateStream(
        [&](unsigned char* data, std::size_t size) {
            // Short reads, as pipes give them, must not end a chunk early.
            const std::size_t n = std::min({size, bytes.size() - at, std::size_t{5000}});
            std::copy_n(bytes.data() + at, n, data);
            at += n;
            return n;
        },
        [&](unsigned char* data, std::size_t size) {
            d.packed.append(reinterpret_cast<char*>(data), size);
        },
        options);
    return d;
}

TEST(ChunkedDeflate, PiecesJoinIntoOneStreamWithTheWholeCrc) {
    constexpr std::size_t kChunk = 16 * 1024;
    for (unsigned threads : {1u, 2u, 3u}) {
        // The sizes cover empty input, one byte, and one below, exactly at and one above a chunk
        // boundary, as well as several chunks with a short tail.
        for (std::size_t size : {std::size_t{0}, std::size_t{1}, kChunk - 1, kChunk, kChunk + 1,
                                 3 * kChunk, 10 * kChunk + 7}) {
            SCOPED_TRACE(std::to_string(threads) + " threads, " + std::to_string(size) + " bytes");
            const std::string bytes = repeatedPiece(size);
            // Level 9, 16 KiB chunks and 1 to 3 threads; the joined output must still inflate as
            // one stream.
            const Deflated d = deflateString(bytes, {9, kChunk, threads, 2});
            EXPECT_EQ(inflateRaw(d.packed), bytes);
            EXPECT_EQ(d.result.inputSize, size);
            EXPECT_EQ(d.result.outputSize, d.packed.size());
            // The reported CRC must equal the CRC of the whole input, computed here in one zlib
            // call.
            EXPECT_EQ(d.result.crc,
                      crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
        }
    }
}

TEST(ChunkedDeflate, EachChunkSeesTheWindowBeforeIt) {
    const std::string bytes = repeatedPiece(40 * 16 * 1024);
    // 40 chunks of 16 KiB, each made of two copies of the same 8 KiB piece.
    const Deflated single = deflateString(bytes, {9, 16 * 1024, 1, 0});
    // The chunked output may exceed the single-thread output by at most 64 bytes per chunk.
    const Deflated chunked = deflateString(bytes, {9, 16 * 1024, 2, 0});
    // Without the dictionary every chunk would carry the 8 KiB piece again.
    EXPECT_LT(chunked.packed.size(), single.packed.size() + 40 * 64);
}

TEST(ChunkedDeflate, FailuresPassThroughAndStopTheWorkers) {
    const std::string bytes = repeatedPiece(200 * 1024);
    for (bool inWrite : {false, true}) {
        std::size_t calls = 0;
        const auto read = [&](unsigned char* data, std::size_t size) {
            // In read mode the fourth read throws, and in write mode the second write throws. One
            // counter serves both modes because only one of them counts in each pass.
            if (!inWrite && ++calls == 4) {
                throw std::runtime_error("read failed");
            }
            // Otherwise every read fills the whole buffer, so the input never ends on its own; in
            // write mode only the thrown failure stops the stream.
            std::fill_n(data, size, 'x');
            return size;
        };
        const auto write = [&](unsigned char*, std::size_t) {
            if (inWrite && ++calls == 2) {
                throw std::runtime_error("write failed");
            }
        };
        // 8 KiB chunks over 200 KiB of input give 25 chunks, so the failure arrives while other
        // chunks are still pending. It must still come out of deflateStream to the caller.
        EXPECT_THROW(deflateStream(read, write, {9, 8 * 1024, 2, 3}), std::runtime_error);
    }
}

// Opens the archive with libzip and returns the bytes of entry 0, decrypted with password when it
// is not null. If the open fails, it returns an empty string after failing the check.
std::string readWithLibzip(const fs::path& archive, const char* password) {
    int error = 0;
    zip_t* zip = zip_open(archive.c_str(), ZIP_RDONLY, &error);
    EXPECT_NE(zip, nullptr);
    if (zip == nullptr) {
        return {};
    }
    zip_file_t* entry = zip_fopen_index_encrypted(zip, 0, 0, password);
    EXPECT_NE(entry, nullptr);
    std::string out;
    char buffer[65536];
    // Reads until zip_fread returns 0 at the end or a negative value on error; a null entry skips
    // the loop.
    for (zip_int64_t n; entry != nullptr && (n = zip_fread(entry, buffer, sizeof buffer)) > 0;) {
        out.append(buffer, static_cast<std::size_t>(n));
    }
    if (entry != nullptr) {
        zip_fclose(entry);
    }
    // zip_discard closes the archive without writing anything back to it.
    zip_discard(zip);
    return out;
}

// Our archives, protected or not, read by an independent zip implementation (and by 7z where it
// is installed), and ours read back.
TEST(ZipStep, ArchivesOpenInOtherImplementations) {
    test::TempDir dir;
    // The 7z checks run only when the shell finds a 7z command.
    const bool have7z = std::system("command -v 7z >/dev/null 2>&1") == 0;
    for (std::size_t size : {0, 5, 19, 20, 70000}) {
        // Each input is half the repeated piece and half random bytes; size 0 gives an empty
        // entry.
        const std::string bytes = repeatedPiece(size / 2) + test::randomBytes(size - size / 2, 3);
        // The source name holds a UTF-8 é, so a non-ASCII name passes through both readers.
        const fs::path source = dir.write("scan \xc3\xa9.tif", bytes);
        for (const char* password : {"", "pässword"}) {
            for (int level : {0, 3}) {
                SCOPED_TRACE(std::to_string(size) + " bytes, password \"" + password +
                             "\", level " + std::to_string(level));
                ASSERT_TRUE(
                    CompressFile(source, dir / "a.zip", password, level, {9, 4096, 2, 0}).ok);
                // An empty password is passed to libzip as null, which means no decryption.
                EXPECT_EQ(readWithLibzip(dir / "a.zip", *password ? password : nullptr), bytes);
                if (have7z) {
                    const std::string test = "7z t -p'" + std::string(password) + "' '" +
                                             (dir / "a.zip").string() + "' >/dev/null 2>&1";
                    EXPECT_EQ(std::system(test.c_str()), 0);
                }
                ASSERT_TRUE(DecompressFile(dir / "a.zip", dir / "out.tif", password).ok);
                EXPECT_EQ(test::readFile(dir / "out.tif"), bytes);
            }
        }
    }
}

// AES entries written by another implementation, at each key size, through our bulk reader (a
// large entry is authenticated and decrypted on a thread of its own); a wrong password, altered
// data or an altered authentication code leaves the previous output alone.
TEST(ZipStep, ReadsOtherAesArchivesAndRefusesBadOnes) {
    test::TempDir dir;
    struct Case {
        zip_uint16_t method;
        zip_int32_t compression;
        std::size_t size;
    } cases[] = {
        {ZIP_EM_AES_128, ZIP_CM_STORE, 50000},   {ZIP_EM_AES_128, ZIP_CM_DEFLATE, 50000},
        {ZIP_EM_AES_192, ZIP_CM_STORE, 50000},   {ZIP_EM_AES_192, ZIP_CM_DEFLATE, 50000},
        {ZIP_EM_AES_256, ZIP_CM_STORE, 50000},   {ZIP_EM_AES_256, ZIP_CM_DEFLATE, 50000},
        {ZIP_EM_AES_256, ZIP_CM_STORE, 3 << 20}, {ZIP_EM_AES_128, ZIP_CM_DEFLATE, 3 << 20},
    };
    for (const auto& [method, compression, size] : cases) {
        const std::string bytes = repeatedPiece(size / 2) + test::randomBytes(size / 2, 9);
        SCOPED_TRACE(std::to_string(method) + " " + std::to_string(compression) + " " +
                     std::to_string(size));
        const fs::path archive = dir / "theirs.zip";
        int error = 0;
        zip_t* zip = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        ASSERT_NE(zip, nullptr);
        // With its last argument 0, the buffer source does not free the data, and bytes stays
        // alive until zip_close reads it.
        zip_source_t* src = zip_source_buffer(zip, bytes.data(), bytes.size(), 0);
        const zip_int64_t index = zip_file_add(zip, "doc.bin", src, 0);
        ASSERT_GE(index, 0);
        zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), compression, 9);
        ASSERT_EQ(zip_file_set_encryption(zip, static_cast<zip_uint64_t>(index), method, "pw"), 0);
        ASSERT_EQ(zip_close(zip), 0);

        // Puts a known older file at out.bin, so a successful decode visibly replaces it.
        writeWholeFile(dir / "out.bin", "previous");
        const StepResult ok = DecompressFile(archive, dir / "out.bin", "pw");
        ASSERT_TRUE(ok.ok) << ok.message;
        EXPECT_EQ(test::readFile(dir / "out.bin"), bytes);

        writeWholeFile(dir / "out.bin", "previous");
        std::string damaged = test::readFile(archive);
        // Flips one bit in the middle of the archive, which damages the entry's stored data.
        damaged[damaged.size() / 2] ^= 1;
        writeWholeFile(dir / "damaged.zip", damaged);
        // Only the authentication code changed: the data, their size and CRC all still hold.
        std::string badCode = test::readFile(archive);
        // Reads the 32-bit little-endian central directory offset from the end record. This relies
        // on the archive having no comment, which places the field 6 to 3 bytes from the end.
        const std::size_t directory =
            static_cast<unsigned char>(badCode[badCode.size() - 6]) |
            static_cast<unsigned char>(badCode[badCode.size() - 5]) << 8 |
            static_cast<unsigned char>(badCode[badCode.size() - 4]) << 16 |
            static_cast<std::size_t>(static_cast<unsigned char>(badCode[badCode.size() - 3])) << 24;
        badCode[directory - 1] ^= 1;  // the last byte of the code, just before the directory
        writeWholeFile(dir / "bad-code.zip", badCode);
        // A wrong password, an empty password, damaged data and a damaged code must each be
        // refused.
        for (const auto& [file, password] :
             {std::pair{archive, "wrong"}, std::pair{archive, ""},
              std::pair{dir / "damaged.zip", "pw"}, std::pair{dir / "bad-code.zip", "pw"}}) {
            const StepResult r = DecompressFile(file, dir / "out.bin", password);
            EXPECT_FALSE(r.ok) << file << " " << password;
            // All four report the same code and message, so the result does not tell a wrong
            // password apart from damaged data.
            EXPECT_EQ(r.code, kUnzipSkipped);
            EXPECT_EQ(r.message, kUnzipSkippedMessage);
            // After each refusal, the older output file must still be there, untouched.
            EXPECT_EQ(test::readFile(dir / "out.bin"), "previous");
        }
    }
}

}  // namespace
}  // namespace vel::engine
