/*
 * Tests the encode and decode pipeline end to end. EncodeFile turns a source into a text block,
 * optionally through a one-entry zip archive with a password, and DecodeFile reverses it.
 * StringListLog records the messages each step writes. writeArchive builds archives directly with
 * libzip, to check that DecompressFile takes only an archive of a single file and describes
 * anything else it finds. Failure cases check the StepResult's code and message, the last log
 * lines, and that no scratch file or partial output is left beside the target.
 */
#include "engine/encoding_pipeline.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <cstdlib>
#include <optional>

#include "engine/base64_block.h"
#include "engine/file_io.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace vel::engine {
namespace {

std::vector<std::string> tail(const StringListLog& log, std::size_t n) {
    const auto& lines = log.lines();
    return {lines.end() - static_cast<std::ptrdiff_t>(std::min(n, lines.size())), lines.end()};
}

TEST(EncodingPipeline, RoundTripsWithAndWithoutCompressionAndPassword) {
    test::TempDir dir;
    struct Mode {
        bool compress;
        const char* password;
    } modes[] = {{false, ""}, {true, ""}, {true, "s3cret"}};
    // Each size, including an empty file, is encoded and decoded in all three modes, and the
    // decoded file must match byte for byte.
    for (std::size_t size : {0, 1, 54, 55, 4096, 300000}) {
        const std::string bytes = test::randomBytes(size, static_cast<unsigned>(size));
        const auto source = dir.write("report.doc", bytes);
        for (const Mode& mode : modes) {
            StringListLog log;
            ASSERT_TRUE(EncodeFile(source, dir / "block", mode.compress, mode.password, log).ok);
            ASSERT_TRUE(
                DecodeFile(dir / "block", dir / "out.doc", mode.compress, mode.password, log).ok)
                << size << " " << mode.compress;
            ASSERT_EQ(test::readFile(dir / "out.doc"), bytes);
            // After a successful round trip, no scratch name may remain beside either the block or
            // the output.
            EXPECT_FALSE(fs::exists(dir / "block.~tmp"));
            EXPECT_FALSE(fs::exists(dir / "out.doc.~tmp"));
        }
    }
}

TEST(EncodingPipeline, EncodeLogAndArchiveLayout) {
    test::TempDir dir;
    const auto source = dir.write("report.doc", std::string(5000, 'a'));
    StringListLog log;
    ASSERT_TRUE(EncodeFile(source, dir / "block", true, "pw", log).ok);
    // Compression is logged and finished before encoding starts, and a successful run adds nothing
    // else to the log.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "Applying compression to file.", "Completed file compression.",
                               "Encoding file data.", "Completed encoding file data."}));
    // The block holds a one-entry archive named after the source, protected with AES-256.
    writeWholeFile(dir / "archive.zip", decodeBlock(test::readFile(dir / "block")));
    int error = 0;
    // The decoded block is opened read-only, and zip_discard closes it without writing anything
    // back.
    zip_t* zip = zip_open((dir / "archive.zip").c_str(), ZIP_RDONLY, &error);
    ASSERT_NE(zip, nullptr);
    EXPECT_EQ(zip_get_num_entries(zip, 0), 1);
    zip_stat_t st;
    ASSERT_EQ(zip_stat_index(zip, 0, 0, &st), 0);
    EXPECT_STREQ(st.name, "report.doc");
    // A non-empty password gives AES-256 over a deflated entry.
    EXPECT_EQ(st.encryption_method, ZIP_EM_AES_256);
    EXPECT_EQ(st.comp_method, ZIP_CM_DEFLATE);
    zip_discard(zip);
}

// A wrong or empty password fails with code -1, and the skip message is the last of four log
// lines. The log names the scratch archive out.txt.~tmp as the unzip step's source. That file is
// removed afterwards, and the target is never created.
TEST(EncodingPipeline, WrongPasswordIsSkippedAndLeavesNoArchive) {
    test::TempDir dir;
    const auto source = dir.write("a.txt", "confidential");
    StringListLog log;
    ASSERT_TRUE(EncodeFile(source, dir / "block", true, "right", log).ok);
    for (const char* password : {"wrong", ""}) {
        StringListLog decodeLog;
        const StepResult r = DecodeFile(dir / "block", dir / "out.txt", true, password, decodeLog);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.code, -1);
        EXPECT_EQ(tail(decodeLog, 4),
                  (std::vector<std::string>{
                      "**** Error Decoding File ****",
                      "Failed to uncompress file: " + (dir / "out.txt.~tmp").string() + " to " +
                          (dir / "out.txt").string(),
                      "Error Code: -1", kUnzipSkippedMessage}));
        EXPECT_FALSE(fs::exists(dir / "out.txt.~tmp"));
        EXPECT_FALSE(fs::exists(dir / "out.txt"));
    }
}

TEST(EncodingPipeline, UnprotectedArchiveOpensWithAnyPassword) {
    test::TempDir dir;
    const auto source = dir.write("a.txt", "open");
    StringListLog log;
    // With an empty password the entry is unprotected, so any password given when decoding is
    // ignored.
    ASSERT_TRUE(EncodeFile(source, dir / "block", true, "", log).ok);
    ASSERT_TRUE(DecodeFile(dir / "block", dir / "out.txt", true, "anything", log).ok);
    EXPECT_EQ(test::readFile(dir / "out.txt"), "open");
}

TEST(EncodingPipeline, BadBlocks) {
    test::TempDir dir;
    StringListLog log;
    // Not an archive, decoded as a compressed entry.
    dir.write("plain", encodeBlock("just text"));
    // Plain text decodes as Base64 but is not a zip, so the unzip step reports -1 with the same
    // skip message a wrong password gives.
    StepResult r = DecodeFile(dir / "plain", dir / "out", true, "", log);
    EXPECT_EQ(r.code, -1);
    EXPECT_EQ(r.message, kUnzipSkippedMessage);

    // A character outside the alphabet: the coder's own code, and the user's file survives.
    dir.write("bad", "QUJD\r\nQU*D\r\n");
    dir.write("out", "previous");
    log.clear();
    // With compression off only the Base64 decoder runs, and the '*' makes it fail with its own
    // code. The existing out keeps its contents.
    r = DecodeFile(dir / "bad", dir / "out", false, "", log);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.code, kBase64InvalidData);
    EXPECT_EQ(tail(log, 4)[0], "**** Error Decoding File ****");
    EXPECT_EQ(tail(log, 4)[2], "Error Code: " + std::to_string(kBase64InvalidData));
    EXPECT_EQ(test::readFile(dir / "out"), "previous");

    // A source that does not exist.
    log.clear();
    // Without compression, a missing source fails in the encoder's read with kBase64CannotRead.
    // With compression it fails earlier, in the compression step, whose code is only required to
    // be nonzero.
    r = EncodeFile(dir / "missing", dir / "block", false, "", log);
    EXPECT_EQ(r.code, kBase64CannotRead);
    r = EncodeFile(dir / "missing", dir / "block", true, "", log);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.code, 0);
    EXPECT_EQ(tail(log, 4)[0], "**** Error Encoding File ****");
}

// An archive made elsewhere: each entry a file with its bytes, or (no bytes) a folder, or a
// link when the name starts with "@".
struct ArchiveEntry {
    std::string name;
    // nullopt makes the entry a folder. Otherwise these are the file's bytes, or the link's target
    // for a name starting with '@'.
    std::optional<std::string> bytes;
};

void writeArchive(const fs::path& path, const std::vector<ArchiveEntry>& entries) {
    // Entries are stored uncompressed, so the damage test can find an entry's text verbatim in the
    // archive's bytes.
    if (entries.empty()) {  // libzip writes no file for an empty archive: its end record alone
        writeWholeFile(path, std::string("PK\x05\x06", 4) + std::string(18, '\0'));
        return;
    }
    int error = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(zip, nullptr);
    for (const ArchiveEntry& entry : entries) {
        if (!entry.bytes) {
            // A folder entry carries no data, only its name.
            ASSERT_GE(zip_dir_add(zip, entry.name.c_str(), ZIP_FL_ENC_UTF_8), 0);
            continue;
        }
        // The leading '@' is stripped from the stored name, so "@a.txt" is added as "a.txt".
        const bool link = entry.name.front() == '@';
        const std::string name = link ? entry.name.substr(1) : entry.name;
        // With freep set to 0 libzip does not own the buffer, and it reads the data at zip_close.
        // The entries' strings must stay alive until then.
        zip_source_t* src = zip_source_buffer(zip, entry.bytes->data(), entry.bytes->size(), 0);
        const zip_int64_t index = zip_file_add(zip, name.c_str(), src, ZIP_FL_ENC_UTF_8);
        ASSERT_GE(index, 0);
        zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
        if (link) {
            // These mode bits in the upper 16 bits of the external attributes are what
            // DecompressFile reports as "the link" in the cases below.
            zip_file_set_external_attributes(zip, static_cast<zip_uint64_t>(index), 0,
                                             ZIP_OPSYS_UNIX, (0120777u) << 16);
        }
    }
    // ASSERT_* inside this void helper returns from the helper only, and the calling test carries
    // on.
    ASSERT_EQ(zip_close(zip), 0);
}

// An archive's entry is taken only when it is the archive's one file; anything else is refused
// with what the archive holds, and nothing is written.
TEST(DecompressFile, TakesOnlyAnArchiveOfOneFile) {
    test::TempDir dir;
    const std::string text = "contents";
    struct Case {
        std::vector<ArchiveEntry> entries;
        std::string holds;
    } cases[] = {
        {{}, "no entry instead of one file."},
        {{{"docs/", std::nullopt}}, "the folder \"docs/\" instead of one file."},
        {{{"@a.txt", "/etc/passwd"}}, "the link \"a.txt\" instead of one file."},
        {{{"a.txt", text}, {"b.txt", text}},
         "2 entries instead of one file: the file \"a.txt\", the file \"b.txt\"."},
        {{{"docs/", std::nullopt}, {"docs/a.txt", text}},
         "2 entries instead of one file: the folder \"docs/\", the file \"docs/a.txt\"."},
        {{{"a\nb", text}, {"c", text}, {"d", text}, {"e", text}, {"f", text}},
         "5 entries instead of one file: the file \"a\\nb\", the file \"c\", the file \"d\" and "
         "2 more."},
    };
    // ZIP_TRUNCATE rewrites archive.zip from scratch for each case. Because no case may create
    // out.txt, the same target can be checked each time.
    for (const Case& c : cases) {
        writeArchive(dir / "archive.zip", c.entries);
        const StepResult r = DecompressFile(dir / "archive.zip", dir / "out.txt", "");
        EXPECT_FALSE(r.ok) << c.holds;
        EXPECT_EQ(r.code, kUnzipNotOneFile) << c.holds;
        // The message is a fixed first line, CR LF, then the description. A single entry is named
        // with its kind. Several entries give a count, then up to three names with their kinds,
        // then "and N more": 5 entries give three names and "2 more". A newline in a name is shown
        // escaped.
        EXPECT_EQ(r.message, "Decompression unsuccessful.\r\nThe archive holds " + c.holds);
        EXPECT_FALSE(fs::exists(dir / "out.txt")) << c.holds;
    }
    writeArchive(dir / "archive.zip", {{"only.txt", text}});
    EXPECT_TRUE(DecompressFile(dir / "archive.zip", dir / "out.txt", "").ok);
    EXPECT_EQ(test::readFile(dir / "out.txt"), text);
}

// Damage to an entry without a password is damage, not a wrong password.
TEST(DecompressFile, DamagedUnprotectedEntryIsCorruptedData) {
    test::TempDir dir;
    const std::string text(200, 'q');
    writeArchive(dir / "archive.zip", {{"a.txt", text}});
    std::string bytes = test::readFile(dir / "archive.zip");
    // find works because writeArchive stores the entry uncompressed. Changing one of the 200 'q's
    // keeps the archive's structure but breaks the entry's CRC.
    const std::size_t at = bytes.find(text);
    ASSERT_NE(at, std::string::npos);
    bytes[at + 100] = 'x';
    writeWholeFile(dir / "archive.zip", bytes);
    writeWholeFile(dir / "out.txt", "previous");
    // Without protection the password makes no difference. Both "" and "any" get libzip's CRC
    // error code with the entry named, not the -1 of a wrong password.
    for (const char* password : {"", "any"}) {
        const StepResult r = DecompressFile(dir / "archive.zip", dir / "out.txt", password);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.code, ZIP_ER_CRC);
        EXPECT_EQ(r.message,
                  "Decompression unsuccessful.\r\nCorrupted data in the archive's entry "
                  "\"a.txt\": CRC error.");
        EXPECT_EQ(test::readFile(dir / "out.txt"), "previous");
    }
}

// Archives protected by other tools with the traditional PKWARE scheme open too.
TEST(EncodingPipeline, ReadsTraditionalZipPasswords) {
    // The test is skipped where the zip command-line tool is missing. Its -P option protects the
    // entry with the traditional scheme.
    if (std::system("command -v zip >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "zip is not installed";
    }
    test::TempDir dir;
    dir.write("doc.txt", std::string(3000, 'z'));
    const std::string command = "cd '" + dir.path().string() + "' && zip -q -P pw old.zip doc.txt";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // The archive is encoded into a block directly, so only DecodeFile's side is exercised.
    writeWholeFile(dir / "block", encodeBlock(test::readFile(dir / "old.zip")));
    StringListLog log;
    EXPECT_TRUE(DecodeFile(dir / "block", dir / "out.txt", true, "pw", log).ok);
    EXPECT_EQ(test::readFile(dir / "out.txt"), std::string(3000, 'z'));
    // With the traditional scheme too, a wrong password gives -1.
    EXPECT_EQ(DecodeFile(dir / "block", dir / "bad.txt", true, "nope", log).code, -1);
}

}  // namespace
}  // namespace vel::engine
