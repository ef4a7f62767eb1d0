/*
 * Tests ConvertFirstGenerationPackage, which rewrites a "quillbinder" package into a
 * velmoraPackage. In the old form, a meta section and a single file sit between WRENFDEMBEDFILE
 * markers; in the new form, the meta's inner text goes into PackageMetadata and the file is stored
 * as one encoded block under the package's stem. The fixture builds inputs with firstGeneration
 * and expected output with converted, then runs each conversion in a temporary directory with a
 * "~tmp" scratch folder. The tests check the log lines, ".bak" backups (numbered when the name is
 * taken), and that the original comes back whole after bad input, a full disk, or a kill at any
 * logged step.
 */
#include "engine/package_conversion.h"

#include <gtest/gtest.h>

#include "engine/base64_block.h"
#include "engine/file_io.h"
#include "engine/package_splitter.h"
#include "support/scripted_messages.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace vel::engine {
namespace {

class ConvertTest : public ::testing::Test {
  protected:
    // Clears the log first, so logHas and log.lines() only see what this conversion wrote. The
    // "~tmp" scratch folder must be empty again after every conversion, whether it succeeds or
    // fails.
    bool convert(bool removeBackup = true) {
        log.clear();
        return ConvertFirstGenerationPackage(package, log, removeBackup, dir / "~tmp");
    }
    // Matches whole log lines exactly; a substring of a line does not count.
    bool logHas(const std::string& line) const {
        return std::find(log.lines().begin(), log.lines().end(), line) != log.lines().end();
    }
    // Puts meta in verbatim and the file's bytes between the two markers. The "<other>" element is
    // never expected in any converted output, so each success case also shows that other elements
    // are left out.
    static std::string firstGeneration(const std::string& meta, const std::string& file) {
        return "<?xml version=\"1.0\"?>\r\n<quillbinder>\r\n" + meta +
               "<other>dropped</other>\r\n<!-- WRENFDEMBEDFILE" + file +
               "WRENFDEMBEDFILE -->\r\n</quillbinder>";
    }
    // The expected converted text. Meta lands inside PackageMetadata, and stem is the package file
    // name without its ".xmlp" extension, written as FileIdentifier.
    static std::string converted(const std::string& meta, const std::string& block,
                                 const std::string& stem = "minutes") {
        return "<?xml version=\"1.0\" ?>\r\n<velmoraPackage>\r\n<PackageMetadata>\r\n" + meta +
               "</PackageMetadata>\r\n<DocumentEncoding>\r\n<DocumentMetadata></DocumentMetadata>"
               "\r\n<EncodingMetadata>\r\n<FileIdentifier>" +
               stem + "</FileIdentifier>\r\n</EncodingMetadata>\r\n<DocumentData>" + block +
               "</DocumentData>\r\n</DocumentEncoding>\r\n</velmoraPackage>";
    }

    test::TempDir dir;
    // The stem of this name, "minutes", is the default identifier used by converted.
    fs::path package = dir / "minutes.xmlp";
    StringListLog log;
};

TEST_F(ConvertTest, MetaSectionAndFileBecomeANativePackage) {
    const std::string bytes = test::randomBytes(100, 9);
    writeWholeFile(package, firstGeneration("<meta>\r\n<title>Old</title>\r\n</meta>", bytes));
    ASSERT_TRUE(convert());
    const std::string block = encodeBlock(bytes);
    // 100 bytes give ceil(100/3) = 34 groups of 4 characters, which is 136 characters in total.
    // They are laid out as a 72-character line and a 64-character line, each followed by a
    // two-character line end, for 140 in all.
    EXPECT_EQ(block.size(), 72u + 2 + 64 + 2);
    // Only the inner text of <meta> survives, with its CR LF ends; the <meta> tags themselves are
    // dropped.
    EXPECT_EQ(test::readFile(package), converted("\r\n<title>Old</title>\r\n", block));
    EXPECT_FALSE(fs::exists(dir / "minutes.xmlp.bak"));
    EXPECT_TRUE(fs::is_empty(dir / "~tmp"));
    EXPECT_EQ(log.lines().back(), "Continuing with open.");
    EXPECT_TRUE(logHas((dir / "minutes.xmlp.bak").string() + " removed successfully."));
}

TEST_F(ConvertTest, EmptyMarkersNoMetaAndKeptBackups) {
    writeWholeFile(package, firstGeneration("", ""));
    // removeBackup false keeps the backup; empty meta and empty markers still convert, to an empty
    // DocumentData element.
    ASSERT_TRUE(convert(false));
    EXPECT_EQ(test::readFile(package), converted("", ""));
    EXPECT_TRUE(logHas("Package contains no file..."));
    // The last three log lines, in order: the backup's location, completion, and the hand-back to
    // the open.
    const std::vector<std::string> end(log.lines().end() - 3, log.lines().end());
    EXPECT_EQ(end,
              (std::vector<std::string>{
                  "Original package backed up to: " + (dir / "minutes.xmlp.bak").string() + ".",
                  "Package conversion complete.", "Continuing with open."}));

    // A second conversion while the first backup is still there numbers the new one.
    writeWholeFile(package, firstGeneration("", "xyz"));
    // The number goes before ".bak", after the full package name: "minutes.xmlp1.bak".
    ASSERT_TRUE(convert(false));
    EXPECT_TRUE(fs::exists(dir / "minutes.xmlp1.bak"));
    EXPECT_EQ(test::readFile(package), converted("", encodeBlock("xyz")));
}

// The end marker found wherever the read chunks split it, and the file's bytes exact.
TEST_F(ConvertTest, EndMarkerAcrossReadChunks) {
    const std::string head = "<quillbinder><!-- WRENFDEMBEDFILE";
    for (int shift = -20; shift <= 1; ++shift) {
        // Sizes the bytes so that the end marker starts at kIoBufferSize + shift. The 15-character
        // "WRENFDEMBEDFILE" therefore goes from lying wholly before the read-chunk boundary (shift
        // -20) to starting just after it (shift 1).
        const std::string bytes(kIoBufferSize + shift - head.size(), 'b');
        writeWholeFile(package, head + bytes + "WRENFDEMBEDFILE --></quillbinder>");
        ASSERT_TRUE(convert());
        ASSERT_EQ(test::readFile(package), converted("", encodeBlock(bytes))) << shift;
    }
}

TEST_F(ConvertTest, FailuresRestoreTheOriginal) {
    // These inputs have, in turn, an unterminated file marker, a meta that never closes, no
    // markers at all, and an empty file.
    const std::string cases[] = {
        "<quillbinder><meta>x</meta><!-- WRENFDEMBEDFILE no end marker",
        "<quillbinder><meta>never closed",
        "<quillbinder>nothing at all</quillbinder>",
        "",
    };
    for (const std::string& original : cases) {
        writeWholeFile(package, original);
        // A read-only original is made writable to be converted, and read-only again after.
        fs::permissions(package, fs::perms(0440), fs::perm_options::replace);
        EXPECT_FALSE(convert()) << original;
        EXPECT_EQ(test::readFile(package), original);
        EXPECT_EQ(fs::status(package).permissions() & fs::perms::all, fs::perms(0440));
        // Makes the file writable again, so the next case's writeWholeFile can replace it.
        fs::permissions(package, fs::perms(0640), fs::perm_options::replace);
        // A failed conversion takes its backup away, so the next attempt gets the unnumbered name
        // again.
        EXPECT_FALSE(fs::exists(dir / "minutes.xmlp.bak")) << "the backup name is free again";
        EXPECT_TRUE(fs::is_empty(dir / "~tmp"));
        EXPECT_TRUE(logHas("Restoring original package."));
    }
    EXPECT_TRUE(logHas("**** Error Converting Package ****"));  // the empty file

    // A package named only ".xmlp" has an empty stem, so no identifier can be made; the file is
    // left as it was.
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
    // DiskFullAfter stays in scope for the whole conversion, and every budget is expected to fail.
    // This checks the rollback from failures early (0 bytes, 50 bytes) and later (3100, 6000) in
    // the writes.
    for (std::uint64_t budget : {0, 50, 3100, 6000}) {
        writeWholeFile(package, original);
        const test::DiskFullAfter full(budget);
        const bool ok = convert();
        EXPECT_FALSE(ok) << budget;
        EXPECT_EQ(test::readFile(package), original);
        EXPECT_TRUE(fs::is_empty(dir / "~tmp"));
    }
}

// Ends the process, as a kill would, when the conversion logs a given line.
class KillAtLine : public LogSink {
  public:
    explicit KillAtLine(std::string line) : line_(std::move(line)) {}
    // Ignores every other line; matching is exact against the whole logged line.
    void add(std::string_view line) override {
        if (line == line_) {
            // std::_Exit ends the process at once, without destructors or flushes, much like a
            // kill. Code 9 is what ExitedWithCode(9) expects.
            std::_Exit(9);
        }
    }
    // Does nothing, so clearing cannot disturb the death test.
    void clear() override {}

  private:
    std::string line_;
};

TEST_F(ConvertTest, AConversionKilledAnywhereLeavesOneWholePackageUnderItsName) {
    const std::string bytes = test::randomBytes(300000, 5);
    const std::string original = firstGeneration("<meta>m</meta>", bytes);
    const std::string result = converted("m", encodeBlock(bytes));
    // Each case is a log line to die at, and whether the package already holds the converted text
    // at that moment.
    const struct {
        const char* line;
        bool convertedAlready;
    } cases[] = {
        {"Starting Package Conversion", false},
        {"Encoding file data.", false},
        {"Completed encoding file data.", false},
        {"Package converted successfully.", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        writeWholeFile(package, original);
        // EXPECT_EXIT runs the block in a child process; the parent then inspects the files the
        // child left behind.
        EXPECT_EXIT(
            {
                KillAtLine killer(c.line);
                ConvertFirstGenerationPackage(package, killer, true, dir / "~tmp");
            },
            ::testing::ExitedWithCode(9), "");
        // Before "Package converted successfully." the original is still under the package name;
        // from that line on, the converted package is.
        EXPECT_EQ(test::readFile(package), c.convertedAlready ? result : original);
        const fs::path leftover = dir / "minutes.xmlp.bak";
        // Dying leaves exactly one backup, the unnumbered one, holding the original.
        EXPECT_EQ(conversionBackupsOf(package), std::vector<fs::path>{leftover});
        EXPECT_EQ(test::readFile(leftover), original);

        if (!c.convertedAlready) {
            // The next conversion tells of the earlier backup and leaves it to the user.
            ASSERT_TRUE(convert());
            EXPECT_EQ(test::readFile(package), result);
            EXPECT_EQ(log.lines().at(1), "A backup from an earlier conversion is still at: " +
                                             leftover.string() + ".");
            EXPECT_TRUE(logHas("Backing up " + package.string() + " to " +
                               (dir / "minutes.xmlp1.bak").string()));
            EXPECT_FALSE(fs::exists(dir / "minutes.xmlp1.bak"));
        }
        EXPECT_EQ(test::readFile(leftover), original);
        // Removes the leftover, so each case starts with no backups.
        fs::remove(leftover);
    }
}

TEST_F(ConvertTest, TheStemIsEscapedInTheIdentifier) {
    const struct {
        const char* file;
        const char* recorded;
        const char* identifier;
    } cases[] = {
        {"R&D <x>.xmlp", "R&amp;D &lt;x&gt;", "R&D <x>"},
        {"a>b.c.xmlp", "a&gt;b.c", "a>b.c"},
        {"plain.xmlp", "plain", "plain"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        package = dir / c.file;
        writeWholeFile(package, firstGeneration("", "abc"));
        ASSERT_TRUE(convert());
        EXPECT_EQ(test::readFile(package), converted("", encodeBlock("abc"), c.recorded));

        EmbeddedFiles files;
        test::ScriptedMessages messages;
        std::string definition;
        std::string message;
        // Splitting the converted package reads the identifier back unescaped, which shows the
        // escaping is exact both ways.
        SplitPackage(package, dir / "~tmp", definition, files, messages, message);
        ASSERT_EQ(files.names.size(), 1u);
        EXPECT_EQ(files.names.at(0).value, c.identifier);
        // Removes the split's temporary data file, so the next case starts with an empty "~tmp".
        DeleteEmbeddedTempFiles(files);
    }
}

TEST_F(ConvertTest, ThroughALinkTheFileIsConvertedAndTheLinkStays) {
    const fs::path real = dir / "real.xmlp";
    writeWholeFile(real, firstGeneration("", "abc"));
    // package becomes a symbolic link to real.xmlp.
    fs::create_symlink(real, package);
    ASSERT_TRUE(convert(false));
    // The link itself is kept: the converted text goes into the target, and the backup is named
    // after the link's path.
    EXPECT_TRUE(fs::is_symlink(package));
    EXPECT_EQ(test::readFile(real), converted("", encodeBlock("abc")));
    EXPECT_EQ(test::readFile(dir / "minutes.xmlp.bak"), firstGeneration("", "abc"));
}

}  // namespace
}  // namespace vel::engine
