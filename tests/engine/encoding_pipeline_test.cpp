#include "engine/encoding_pipeline.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <cstdlib>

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
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "Applying compression to file.", "Completed file compression.",
                               "Encoding file data.", "Completed encoding file data."}));
    // The block holds a one-entry archive named after the source, protected with AES-256.
    writeWholeFile(dir / "archive.zip", decodeBlock(test::readFile(dir / "block")));
    int error = 0;
    zip_t* zip = zip_open((dir / "archive.zip").c_str(), ZIP_RDONLY, &error);
    ASSERT_NE(zip, nullptr);
    EXPECT_EQ(zip_get_num_entries(zip, 0), 1);
    zip_stat_t st;
    ASSERT_EQ(zip_stat_index(zip, 0, 0, &st), 0);
    EXPECT_STREQ(st.name, "report.doc");
    EXPECT_EQ(st.encryption_method, ZIP_EM_AES_256);
    EXPECT_EQ(st.comp_method, ZIP_CM_DEFLATE);
    zip_discard(zip);
}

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
    ASSERT_TRUE(EncodeFile(source, dir / "block", true, "", log).ok);
    ASSERT_TRUE(DecodeFile(dir / "block", dir / "out.txt", true, "anything", log).ok);
    EXPECT_EQ(test::readFile(dir / "out.txt"), "open");
}

TEST(EncodingPipeline, BadBlocks) {
    test::TempDir dir;
    StringListLog log;
    // Not an archive, decoded as a compressed entry.
    dir.write("plain", encodeBlock("just text"));
    StepResult r = DecodeFile(dir / "plain", dir / "out", true, "", log);
    EXPECT_EQ(r.code, -1);
    EXPECT_EQ(r.message, kUnzipSkippedMessage);

    // A character outside the alphabet: the coder's own code, and the user's file survives.
    dir.write("bad", "QUJD\r\nQU*D\r\n");
    dir.write("out", "previous");
    log.clear();
    r = DecodeFile(dir / "bad", dir / "out", false, "", log);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.code, kBase64InvalidData);
    EXPECT_EQ(tail(log, 4)[0], "**** Error Decoding File ****");
    EXPECT_EQ(tail(log, 4)[2], "Error Code: " + std::to_string(kBase64InvalidData));
    EXPECT_EQ(test::readFile(dir / "out"), "previous");

    // A source that does not exist.
    log.clear();
    r = EncodeFile(dir / "missing", dir / "block", false, "", log);
    EXPECT_EQ(r.code, kBase64CannotRead);
    r = EncodeFile(dir / "missing", dir / "block", true, "", log);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.code, 0);
    EXPECT_EQ(tail(log, 4)[0], "**** Error Encoding File ****");
}

// Archives protected by other tools with the traditional PKWARE scheme open too.
TEST(EncodingPipeline, ReadsTraditionalZipPasswords) {
    if (std::system("command -v zip >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "zip is not installed";
    }
    test::TempDir dir;
    dir.write("doc.txt", std::string(3000, 'z'));
    const std::string command = "cd '" + dir.path().string() + "' && zip -q -P pw old.zip doc.txt";
    ASSERT_EQ(std::system(command.c_str()), 0);
    writeWholeFile(dir / "block", encodeBlock(test::readFile(dir / "old.zip")));
    StringListLog log;
    EXPECT_TRUE(DecodeFile(dir / "block", dir / "out.txt", true, "pw", log).ok);
    EXPECT_EQ(test::readFile(dir / "out.txt"), std::string(3000, 'z'));
    EXPECT_EQ(DecodeFile(dir / "block", dir / "bad.txt", true, "nope", log).code, -1);
}

}  // namespace
}  // namespace vel::engine
