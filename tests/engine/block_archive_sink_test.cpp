// Compressed entries encoded as they are made: the block must be the one that encoding the
// finished archive gives, wherever the pieces and the rewritten header fall on the lines.
#include "engine/block_archive_sink.h"

#include <gtest/gtest.h>

#include "engine/base64_block.h"
#include "engine/encoding_pipeline.h"
#include "engine/file_io.h"
#include "engine/zip_step.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace vel::engine {
namespace {

const auto* bytesOf(const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

TEST(BlockArchiveSink, GivesTheBlockOfTheFinishedArchive) {
    test::TempDir dir;
    struct Case {
        std::vector<std::size_t> pieces;
        std::size_t rewritten;  // bytes of header written again at the end
    } cases[] = {
        {{30, 20, 1}, 30},            // shorter than one line: the last line is rewritten
        {{54, 54}, 54},               // a header of exactly one line
        {{1, 1, 53, 55, 107}, 55},    // pieces across line ends, a header into a second line
        {{100, 300000, 7, 41}, 100},  // large pieces straight from the caller
        {{70000, 53, 1}, 65000},      // the longest headers span many lines
        {{200}, 0},                   // nothing rewritten
        {{240000, 240000, 3}, 31},
    };
    for (const Case& c : cases) {
        std::size_t total = 0;
        for (std::size_t piece : c.pieces) {
            total += piece;
        }
        SCOPED_TRACE(std::to_string(total) + " bytes, " + std::to_string(c.rewritten));
        std::string archive = test::randomBytes(total, static_cast<unsigned>(total));
        const std::string header = test::randomBytes(c.rewritten, 7);
        const std::string prefix = "<DocumentData>";
        OutputFile out(dir / "block");
        out.write(prefix);
        BlockArchiveSink sink(out);
        std::size_t at = 0;
        for (std::size_t piece : c.pieces) {
            sink.write(bytesOf(archive) + at, piece);
            at += piece;
        }
        sink.rewriteStart(bytesOf(header), header.size());
        const std::uint64_t characters = sink.finish();
        out.write("</DocumentData>");
        out.close();
        archive.replace(0, header.size(), header);
        const std::string block = encodeBlock(archive);
        EXPECT_EQ(characters, block.size());
        EXPECT_EQ(test::readFile(dir / "block"), prefix + block + "</DocumentData>");
    }
}

// One pass gives the bytes the archive on disk gives (an unprotected archive is the same each
// time its source is); a protected one opens with its password. The file's name sets the length
// of the header, so names long enough to push it past a line are among the cases.
TEST(BlockArchiveSink, EncodeFileMatchesTheArchiveOnDisk) {
    test::TempDir dir;
    for (std::size_t nameLength : {1, 30, 200}) {
        for (std::size_t size : {0, 19, 20, 300000}) {
            SCOPED_TRACE(std::to_string(nameLength) + "-byte name, " + std::to_string(size));
            const std::string bytes =
                test::randomBytes(size / 2, 3) + std::string(size - size / 2, 'a');
            const fs::path source = dir.write(std::string(nameLength, 'n'), bytes);
            StringListLog log;
            ASSERT_TRUE(EncodeFile(source, dir / "block", true, "", log).ok);
            ASSERT_TRUE(CompressFile(source, dir / "a.zip", "", 3).ok);
            EXPECT_EQ(test::readFile(dir / "block"), encodeBlock(test::readFile(dir / "a.zip")));
            EXPECT_EQ(log.lines(),
                      (std::vector<std::string>{
                          "Applying compression to file.", "Completed file compression.",
                          "Encoding file data.", "Completed encoding file data."}));

            ASSERT_TRUE(EncodeFile(source, dir / "block", true, "pw", log).ok);
            writeWholeFile(dir / "p.zip", decodeBlock(test::readFile(dir / "block")));
            ASSERT_TRUE(DecompressFile(dir / "p.zip", dir / "out", "pw").ok);
            EXPECT_EQ(test::readFile(dir / "out"), bytes);
        }
    }
}

// A full disk at any point leaves the previous block and no other file; a source that cannot be
// read is the compression's failure, named against the block.
TEST(BlockArchiveSink, FailuresLeaveThePreviousBlock) {
    test::TempDir dir;
    const fs::path source = dir.write("a.bin", test::randomBytes(300000, 9));
    for (std::uint64_t budget : {0, 100, 200000, 405000}) {
        SCOPED_TRACE(budget);
        writeWholeFile(dir / "block", "previous");
        StringListLog log;
        StepResult r;
        {
            const test::DiskFullAfter full(budget);
            r = EncodeFile(source, dir / "block", true, "pw", log);
        }
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.code, kBase64CannotWrite);
        EXPECT_EQ(test::readFile(dir / "block"), "previous");
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
    }
    StringListLog log;
    const StepResult r = EncodeFile(dir / "missing", dir / "block", true, "", log);
    EXPECT_FALSE(r.ok);
    ASSERT_GE(log.lines().size(), 4u);
    EXPECT_EQ(log.lines()[1], "**** Error Encoding File ****");
    EXPECT_EQ(log.lines()[2], "Failed to compress file: " + (dir / "missing").string() + " to " +
                                  (dir / "block").string());
    EXPECT_EQ(test::readFile(dir / "block"), "previous");
}

}  // namespace
}  // namespace vel::engine
