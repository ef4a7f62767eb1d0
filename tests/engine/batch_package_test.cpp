/*
 * Tests for BuildBatchPackage, which turns one source file into an XML package text in the output
 * folder and logs what happened. They compare the package text byte for byte, check the
 * compression instruction with a decode round trip, and check the log lines for a missing source,
 * a refused overwrite and failures. After a failure, any earlier package must be unchanged and the
 * scratch folder empty. Two helpers rebuild the source record and fixity instruction a package
 * must carry, and the fixture gives each test a fresh temporary directory, a request with two
 * metadata lines and a log it can read back.
 */
#include "engine/batch_package.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <system_error>

#include "engine/base64_block.h"
#include "engine/encoding_pipeline.h"
#include "engine/file_io.h"
#include "engine/sha256.h"
#include "engine/text_util.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace vel::engine {
namespace {

// The record after the identifier: the source's size and modification time, in UTC.
std::string sourceRecord(const fs::path& from) {
    // The expected record is read from the file as it now stands on disk, so it matches whatever
    // size and modification time the builder sees.
    struct stat info {};
    EXPECT_EQ(::stat(from.c_str(), &info), 0);
    std::tm utc{};
    // Converting to UTC keeps the text independent of the machine's time zone; the nanoseconds are
    // printed separately as nine digits, so a tv_nsec of 5 prints as .000000005.
    gmtime_r(&info.st_mtim.tv_sec, &utc);
    char when[64];
    std::snprintf(when, sizeof when, "%04d-%02d-%02dT%02d:%02d:%02d.%09ldZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<long>(info.st_mtim.tv_nsec));
    return "<?vmsource size=\"" + std::to_string(info.st_size) + "\" modified=\"" + when +
           "\"?>\r\n";
}

// The instruction that records the SHA-256 of what went in, as verify reads it.
std::string fixityLine(const std::string& content) {
    // The digest covers the raw source bytes, not the Base64 block, and is written as hex.
    Sha256 digest;
    digest.update(content.data(), content.size());
    return "<?vmfixity sha256=\"" + digest.hex() + "\"?>\r\n";
}

class BuildBatchPackageTest : public ::testing::Test {
  protected:
    // Each call makes the output folder again, so a test may build several requests; the temp
    // folder is only named, never made, so tests can see whether the builder created it.
    BatchPackageRequest request(const fs::path& source) {
        BatchPackageRequest r;
        r.source = source;
        r.outputFolder = dir / "out";
        r.tempFolder = dir / "~tmp";
        r.metadataLines = {"<meta name=\"title\" content=\"A\"/>",
                           "<meta name=\"b\" content=\"\"/>"};
        fs::create_directories(r.outputFolder);
        return r;
    }
    // An absent folder counts as empty, since builds are expected not to create it at all.
    bool tempFolderEmpty() const { return !fs::exists(dir / "~tmp") || fs::is_empty(dir / "~tmp"); }

    test::TempDir dir;
    StringListLog log;
};

TEST_F(BuildBatchPackageTest, WritesTheExactPackageText) {
    // A large file first (its digest is taken beside the encoding): the small one after it must
    // not see its leftovers in reused buffers.
    const std::string large = test::randomBytes(5000000, 2);
    const std::string bytes = test::randomBytes(100, 3);
    const auto largeSource = dir.write("large.bin", large);
    const auto source = dir.write("R&D report.doc", bytes);
    // Each metadata line gains CRLF, the identifier is the source path with XML escaping (the & in
    // "R&D report.doc" must appear escaped), the block sits directly between the DocumentData tags
    // with its own final CRLF, and the whole text ends with no line end.
    auto expected = [](const fs::path& from, const std::string& content) {
        return "<?xml version=\"1.0\" ?>\r\n<velmoraPackage>\r\n<PackageMetadata>"
               "<meta name=\"title\" content=\"A\"/>\r\n<meta name=\"b\" content=\"\"/>\r\n"
               "</PackageMetadata>\r\n<DocumentEncoding>\r\n" +
               fixityLine(content) +
               "<DocumentMetadata></DocumentMetadata>\r\n<EncodingMetadata>\r\n<FileIdentifier>" +
               escapeXmlText(from.string()) + "</FileIdentifier>\r\n" + sourceRecord(from) +
               "</EncodingMetadata>\r\n<DocumentData>" + encodeBlock(content) +
               "</DocumentData>\r\n</DocumentEncoding>\r\n</velmoraPackage>";
    };
    ASSERT_TRUE(BuildBatchPackage(request(largeSource), log).built);
    EXPECT_EQ(test::readFile(dir / "out" / "large.bin.xmlp"), expected(largeSource, large));
    // Clearing the log makes front() below the first line of the second build.
    log.clear();
    const BatchPackageResult r = BuildBatchPackage(request(source), log);
    ASSERT_TRUE(r.ok);
    ASSERT_TRUE(r.built);
    const fs::path package = dir / "out" / "R&D report.doc.xmlp";
    EXPECT_EQ(test::readFile(package), expected(source, bytes));
    EXPECT_EQ(log.lines().front(), "Packaging :" + source.string());
    // 140 is the block size for 100 bytes: 54 bytes fill a 72-character line, the other 46 make 16
    // quanta or 64 characters, and each line adds CRLF, so 74 + 66 = 140.
    const std::vector<std::string> end(log.lines().end() - 4, log.lines().end());
    EXPECT_EQ(end,
              (std::vector<std::string>{"Package Built. Filename is " + package.string() + ".",
                                        "Total Bytes Written: 140", "Package Build Complete", ""}));
    // The block goes straight into the package: no scratch file, not even the folder for one.
    EXPECT_FALSE(fs::exists(dir / "~tmp"));
}

TEST_F(BuildBatchPackageTest, CompressionInstructionAndRoundTrip) {
    const std::string bytes = test::randomBytes(5000, 4);
    const auto source = dir.write("scan.tif", bytes);
    for (const char* password : {"", "pw"}) {
        BatchPackageRequest r = request(source);
        r.compress = true;
        r.password = password;
        ASSERT_TRUE(BuildBatchPackage(r, log).built);
        const std::string text = test::readFile(dir / "out" / "scan.tif.xmlp");
        // An empty password has a null first character and so gives protected="No".
        const std::string instruction = *password ? "<?vmcompression protected=\"Yes\"?>\r\n"
                                                  : "<?vmcompression protected=\"No\"?>\r\n";
        EXPECT_NE(text.find("<DocumentEncoding>\r\n" + instruction + fixityLine(bytes) +
                            "<DocumentMetadata>"),
                  std::string::npos);
        // The block is cut out of the package and decoded as compressed with the same password;
        // getting the source bytes back shows the block really holds the compressed data.
        writeWholeFile(dir / "block", TextBetween(text, "<DocumentData>", "</DocumentData>").text);
        ASSERT_TRUE(DecodeFile(dir / "block", dir / "back.tif", true, password, log).ok);
        EXPECT_EQ(test::readFile(dir / "back.tif"), bytes);
    }
}

TEST_F(BuildBatchPackageTest, MissingSourceAndExistingPackage) {
    // A missing source is an error: ok is false and the log holds exactly these five lines, the
    // last one blank.
    BatchPackageResult r = BuildBatchPackage(request(dir / "gone.txt"), log);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(
        log.lines(),
        (std::vector<std::string>{
            "Packaging :" + (dir / "gone.txt").string(), "", "**** Error Building Package ****",
            "Source File: " + (dir / "gone.txt").string() + " does not exist.", ""}));

    const auto source = dir.write("a.txt", "new");
    const fs::path package = dir / "out" / "a.txt.xmlp";
    writeWholeFile(package, "old package");
    BatchPackageRequest keep = request(source);
    // A refused overwrite is not an error: ok stays true, built is false, and the old package is
    // untouched.
    keep.overwrite = false;
    log.clear();
    r = BuildBatchPackage(keep, log);
    EXPECT_TRUE(r.ok);
    EXPECT_FALSE(r.built);
    EXPECT_EQ(log.lines()[2], "**** Package Not Created ****");
    EXPECT_EQ(log.lines()[3],
              "Package File: " + package.string() + " exists and overwrite is not allowed.");
    EXPECT_EQ(test::readFile(package), "old package");
}

TEST_F(BuildBatchPackageTest, AFullDiskKeepsTheOldPackageAndTheTempFolderClean) {
    const auto source = dir.write("a.txt", test::randomBytes(3000, 5));
    const fs::path package = dir / "out" / "a.txt.xmlp";
    fs::create_directories(dir / "out");
    writeWholeFile(package, "old package");
    // Fail while encoding, and later while writing the package (compressed, while the header
    // is written again at the end).
    for (bool compress : {false, true}) {
        // Budgets in bytes; the small one fails while encoding, the larger ones later while
        // writing the package.
        for (std::uint64_t budget : {100, 4100, 4300, 4400}) {
            // The disk-full limit lasts for a single build, this loop pass.
            const test::DiskFullAfter full(budget);
            log.clear();
            BatchPackageRequest r0 = request(source);
            r0.compress = compress;
            const BatchPackageResult r = BuildBatchPackage(r0, log);
            EXPECT_FALSE(r.ok) << budget;
            EXPECT_FALSE(r.built);
            EXPECT_EQ(test::readFile(package), "old package");
            EXPECT_TRUE(tempFolderEmpty());
            // The first entry listed in the output folder must still be the old package.
            EXPECT_EQ(fs::directory_iterator(dir / "out")->path(), package);
        }
    }
}

// "File encoding failure" is followed by what the user can mend.
TEST_F(BuildBatchPackageTest, EncodingFailureSaysWhy) {
    const auto folder = dir / "records";
    fs::create_directories(folder);
    const auto longName = dir.write(std::string(250, 'n'), "x");
    const auto unreadable = dir.write("secret.txt", "x");
    // No permission bits at all; a process running as root reads it anyway, so that case is
    // skipped below.
    fs::permissions(unreadable, fs::perms::none);
    const auto plain = dir.write("a.txt", "x");
    // A plain file named blocker means no folder can ever be created beneath that path.
    dir.write("blocker", "a file where the scratch folder should go");
    // The system's own text for the error, so the test does not depend on its wording.
    const std::string tooLong = std::make_error_code(std::errc::filename_too_long).message();
    struct Case {
        fs::path source;
        fs::path tempFolder;
        std::string reason;  // the whole line, or a part of it after "..."
        bool needsPermissions = false;
    } cases[] = {
        {folder, dir / "~tmp", "Source File: " + folder.string() + " is a folder, not a file."},
        {unreadable, dir / "~tmp",
         "..." + std::make_error_code(std::errc::permission_denied).message(), true},
    };
    const bool permissionsHold = ::geteuid() != 0;
    for (const Case& c : cases) {
        if (c.needsPermissions && !permissionsHold) {
            continue;  // root reads everything
        }
        for (bool compress : {false, true}) {
            BatchPackageRequest r = request(c.source);
            r.tempFolder = c.tempFolder;
            r.compress = compress;
            log.clear();
            EXPECT_FALSE(BuildBatchPackage(r, log).ok);
            const auto& lines = log.lines();
            const auto failure = std::find(lines.begin(), lines.end(), "File encoding failure");
            ASSERT_NE(failure, lines.end()) << c.reason;
            ASSERT_NE(failure + 1, lines.end()) << c.reason;
            // A reason starting with "..." is matched as a part of the line, because the system
            // message is embedded in the builder's text.
            if (c.reason.rfind("...", 0) == 0) {
                EXPECT_NE(failure[1].find(c.reason.substr(3)), std::string::npos)
                    << failure[1] << (compress ? " compressed" : "");
            } else {
                EXPECT_EQ(failure[1], c.reason) << (compress ? " compressed" : "");
            }
        }
    }
    // No entry passes through the scratch folder, compressed ones included: one that cannot be
    // made stops nothing.
    for (bool compress : {false, true}) {
        BatchPackageRequest r = request(plain);
        // The scratch folder cannot be created here, yet both plain and compressed builds must
        // succeed, since neither uses it.
        r.tempFolder = dir / "blocker" / "~tmp";
        r.compress = compress;
        EXPECT_TRUE(BuildBatchPackage(r, log).built) << compress;
    }
    // A package name the file system cannot take fails when the package is created.
    for (bool compress : {false, true}) {
        BatchPackageRequest r = request(longName);
        r.compress = compress;
        log.clear();
        EXPECT_FALSE(BuildBatchPackage(r, log).ok);
        const auto& lines = log.lines();
        // The line naming the package that could not be created is followed two lines later by the
        // system reason, which must contain the too-long message.
        const auto created = std::find(lines.begin(), lines.end(),
                                       "Failed to create file for write: " +
                                           batchPackagePath(longName, r.outputFolder).string());
        ASSERT_NE(created, lines.end());
        ASSERT_GE(lines.end() - created, 3);
        EXPECT_NE(created[2].find(tooLong), std::string::npos) << created[2];
        // Failing to create the package leaves no scratch files behind.
        EXPECT_TRUE(tempFolderEmpty());
    }
}

}  // namespace
}  // namespace vel::engine
