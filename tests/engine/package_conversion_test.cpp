#include "engine/package_conversion.h"

#include <gtest/gtest.h>

#include "engine/base64_block.h"
#include "engine/file_io.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace vel::engine {
namespace {

class ConvertTest : public ::testing::Test {
  protected:
    bool convert(bool removeBackup = true) {
        log.clear();
        return ConvertFirstGenerationPackage(package, log, removeBackup, dir / "~tmp");
    }
    bool logHas(const std::string& line) const {
        return std::find(log.lines().begin(), log.lines().end(), line) != log.lines().end();
    }
    static std::string firstGeneration(const std::string& meta, const std::string& file) {
        return "<?xml version=\"1.0\"?>\r\n<quillbinder>\r\n" + meta +
               "<other>dropped</other>\r\n<!-- WRENFDEMBEDFILE" + file +
               "WRENFDEMBEDFILE -->\r\n</quillbinder>";
    }
    static std::string converted(const std::string& meta, const std::string& block,
                                 const std::string& stem = "minutes") {
        return "<?xml version=\"1.0\" ?>\r\n<velmoraPackage>\r\n<PackageMetadata>\r\n" + meta +
               "</PackageMetadata>\r\n<DocumentEncoding>\r\n<DocumentMetadata></DocumentMetadata>"
               "\r\n<EncodingMetadata>\r\n<FileIdentifier>" +
               stem + "</FileIdentifier>\r\n</EncodingMetadata>\r\n<DocumentData>" + block +
               "</DocumentData>\r\n</DocumentEncoding>\r\n</velmoraPackage>";
    }

    test::TempDir dir;
    fs::path package = dir / "minutes.xmlp";
    StringListLog log;
};

TEST_F(ConvertTest, MetaSectionAndFileBecomeANativePackage) {
    const std::string bytes = test::randomBytes(100, 9);
    writeWholeFile(package, firstGeneration("<meta>\r\n<title>Old</title>\r\n</meta>", bytes));
    ASSERT_TRUE(convert());
    const std::string block = encodeBlock(bytes);
    EXPECT_EQ(block.size(), 72u + 2 + 64 + 2);
    EXPECT_EQ(test::readFile(package), converted("\r\n<title>Old</title>\r\n", block));
    EXPECT_FALSE(fs::exists(dir / "minutes.xmlp.bak"));
    EXPECT_TRUE(fs::is_empty(dir / "~tmp"));
    EXPECT_EQ(log.lines().back(), "Continuing with open.");
    EXPECT_TRUE(logHas((dir / "minutes.xmlp.bak").string() + " removed successfully."));
}

TEST_F(ConvertTest, EmptyMarkersNoMetaAndKeptBackups) {
    writeWholeFile(package, firstGeneration("", ""));
    ASSERT_TRUE(convert(false));
    EXPECT_EQ(test::readFile(package), converted("", ""));
    EXPECT_TRUE(logHas("Package contains no file..."));
    const std::vector<std::string> end(log.lines().end() - 3, log.lines().end());
    EXPECT_EQ(end,
              (std::vector<std::string>{
                  "Original package backed up to: " + (dir / "minutes.xmlp.bak").string() + ".",
                  "Package conversion complete.", "Continuing with open."}));

    // A second conversion while the first backup is still there numbers the new one.
    writeWholeFile(package, firstGeneration("", "xyz"));
    ASSERT_TRUE(convert(false));
    EXPECT_TRUE(fs::exists(dir / "minutes.xmlp1.bak"));
    EXPECT_EQ(test::readFile(package), converted("", encodeBlock("xyz")));
}

// The end marker found wherever the read chunks split it, and the file's bytes exact.
TEST_F(ConvertTest, EndMarkerAcrossReadChunks) {
    const std::string head = "<quillbinder><!-- WRENFDEMBEDFILE";
    for (int shift = -20; shift <= 1; ++shift) {
        const std::string bytes(kIoBufferSize + shift - head.size(), 'b');
        writeWholeFile(package, head + bytes + "WRENFDEMBEDFILE --></quillbinder>");
        ASSERT_TRUE(convert());
        ASSERT_EQ(test::readFile(package), converted("", encodeBlock(bytes))) << shift;
    }
}

TEST_F(ConvertTest, FailuresRestoreTheOriginal) {
    const std::string cases[] = {
        "<quillbinder><meta>x</meta><!-- WRENFDEMBEDFILE no end marker",
        "<quillbinder><meta>never closed",
        "<quillbinder>nothing at all</quillbinder>",
        "",
    };
    for (const std::string& original : cases) {
        writeWholeFile(package, original);
        EXPECT_FALSE(convert()) << original;
        EXPECT_EQ(test::readFile(package), original);
        EXPECT_FALSE(fs::exists(dir / "minutes.xmlp.bak")) << "the backup name is free again";
        EXPECT_TRUE(fs::is_empty(dir / "~tmp"));
        EXPECT_TRUE(logHas("Restoring original package."));
    }
    EXPECT_TRUE(logHas("**** Error Converting Package ****"));  // the empty file

    writeWholeFile(dir / ".xmlp", "<quillbinder/>");
    package = dir / ".xmlp";
    EXPECT_FALSE(convert());
    EXPECT_TRUE(logHas(
        "Cannot generate packaged file's name from package name: " + package.string() + "."));
    EXPECT_EQ(test::readFile(package), "<quillbinder/>");

    package = dir / "gone.xmlp";
    EXPECT_FALSE(convert());
    EXPECT_TRUE(logHas("Package " + package.string() + " does not exist."));
}

TEST_F(ConvertTest, AFullDiskRestoresTheOriginal) {
    const std::string original = firstGeneration("<meta>m</meta>", test::randomBytes(3000, 1));
    for (std::uint64_t budget : {0, 50, 3100, 6000}) {
        writeWholeFile(package, original);
        const test::DiskFullAfter full(budget);
        const bool ok = convert();
        EXPECT_FALSE(ok) << budget;
        EXPECT_EQ(test::readFile(package), original);
        EXPECT_TRUE(fs::is_empty(dir / "~tmp"));
    }
}

}  // namespace
}  // namespace vel::engine
