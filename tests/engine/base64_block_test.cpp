#include "engine/base64_block.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "engine/base64_simd.h"
#include "engine/file_io.h"
#include "support/temp_dir.h"

namespace vel::engine {
namespace {

using test::randomBytes;

TEST(Base64Block, LineLayout) {
    EXPECT_EQ(encodeBlock(""), "");
    EXPECT_EQ(encodeBlock("A"), "QQ==\r\n");
    EXPECT_EQ(encodeBlock("AB"), "QUI=\r\n");
    EXPECT_EQ(encodeBlock("ABC"), "QUJD\r\n");

    const std::string line54 = encodeBlock(std::string(54, 'x'));
    ASSERT_EQ(line54.size(), 74u);
    EXPECT_EQ(line54.substr(72), "\r\n");
    EXPECT_EQ(line54.find('='), std::string::npos);

    const std::string line55 = encodeBlock(std::string(55, 'x'));
    EXPECT_EQ(line55.substr(0, 74), line54);
    EXPECT_EQ(line55.substr(74), "eA==\r\n");
}

TEST(Base64Block, SizeMatchesEncodingForManySizes) {
    for (std::size_t size = 0; size < 400; ++size) {
        const std::string bytes = randomBytes(size, static_cast<unsigned>(size));
        const std::string block = encodeBlock(bytes);
        ASSERT_EQ(block.size(), encodedBlockSize(size)) << size;
        ASSERT_EQ(decodeBlock(block), bytes) << size;
    }
}

// What other writers produce, and what a careful reader must accept.
TEST(Base64Block, TolerantReader) {
    struct Case {
        const char* name;
        std::string block;
        std::string bytes;
    } cases[] = {
        {"leading blanks and tabs", "  \tQUJD\r\n\t QUJD\r\n", "ABCABC"},
        {"LF only", "QUJD\nQUI=\n", "ABCAB"},
        {"no final line end", "QUJDQQ==", "ABCA"},
        {"trailing blanks and junk", "QUJD  \r\nQQ== \r\n", "ABCA"},
        {"unpadded leftovers", "QUJDQUI\r\n", "ABCAB"},
        {"quanta run across odd line lengths", "QUJ\r\nDQ\r\nUI=\r\n", "ABCAB"},
        {"a padded line ends its quantum", "QQ==\r\nQUI=\r\n", "AAB"},
        {"blank lines", "\r\n\r\nQUJD\r\n\r\n", "ABC"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decodeBlock(c.block), c.bytes) << c.name;
    }
}

// The message names the byte that is wrong and where it stands, whichever path decoded the
// text around it and however it arrived in chunks.
TEST(Base64Block, RejectionsNameTheOffendingByteAndItsPlace) {
    const std::string longBlock = [] {
        std::string block = encodeBlock(randomBytes(54 * 300, 5));
        block[(kBlockLineChars + 2) * 199 + 39] = '*';  // line 200, column 40
        return block;
    }();
    struct Case {
        std::string block;
        std::string message;
    } cases[] = {
        {"QUJD\r\nQU*D\r\n", "byte 0x2A ('*') at line 2, column 3 is not in the Base64 alphabet."},
        {"QUJD QUJD\r\n", "byte 0x20 at line 1, column 5 is not in the Base64 alphabet."},
        {"QUJD\r\n\x01QUJD\r\n", "byte 0x01 at line 2, column 1 is not in the Base64 alphabet."},
        {"QUJD\rQUJD\r", "byte 0x0D at line 1, column 5 is not in the Base64 alphabet."},
        {"QQ==QUJD\r\n",
         "byte 0x3D ('=') at line 1, column 3 is padding followed by more data on its line."},
        {"QUJD\r\n  Q\r\n",
         "byte 0x51 ('Q') at line 2, column 3 is left alone at the end of the data; one "
         "character cannot make a byte."},
        {"QUJDQ=\r\nQUJD\r\n",
         "byte 0x51 ('Q') at line 1, column 5 is left alone at the end of the data; one "
         "character cannot make a byte."},
        {longBlock, "byte 0x2A ('*') at line 200, column 40 is not in the Base64 alphabet."},
    };
    for (const Case& c : cases) {
        for (bool wide : {false, true}) {
            simd::setEnabled(wide);
            for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, c.block.size()}) {
                Base64BlockReader reader;
                std::string out(c.block.size() + kDecodeSlack, '\0');
                auto* o = reinterpret_cast<unsigned char*>(out.data());
                try {
                    std::size_t n = 0;
                    for (std::size_t at = 0; at < c.block.size(); at += chunk) {
                        n += reader.feed(c.block.data() + at, std::min(chunk, c.block.size() - at),
                                         o + n);
                    }
                    reader.finish(o + n);
                    ADD_FAILURE() << c.message;
                } catch (const Base64Error& e) {
                    EXPECT_EQ(e.code(), kBase64InvalidData);
                    EXPECT_EQ(e.what(), "Invalid Base64 data: " + c.message)
                        << "chunk " << chunk << (wide ? " wide" : " plain");
                }
            }
        }
        simd::setEnabled(true);
    }
}

// Chunks of any size must decode exactly like the whole text: lines, blanks and quanta span
// the chunk boundaries.
TEST(Base64Block, StreamingReaderIsIndependentOfChunkSize) {
    std::string block = encodeBlock(randomBytes(500, 7));
    block.insert(74, "  ");  // blanks at the start of the second line
    const std::string expected = decodeBlock(block);
    for (std::size_t chunk = 1; chunk <= 80; ++chunk) {
        Base64BlockReader reader;
        std::string out(block.size() + kDecodeSlack, '\0');
        auto* o = reinterpret_cast<unsigned char*>(out.data());
        std::size_t n = 0;
        for (std::size_t at = 0; at < block.size(); at += chunk) {
            const std::size_t size = std::min(chunk, block.size() - at);
            n += reader.feed(block.data() + at, size, o + n);
        }
        n += reader.finish(o + n);
        out.resize(n);
        ASSERT_EQ(out, expected) << chunk;
    }
}

// The wide kernels and the plain code must agree on every character in every place.
TEST(Base64Block, WideAndPlainKernelsAgree) {
    const std::string bytes = randomBytes(54 * 40 + 17, 11);
    simd::setEnabled(false);
    const std::string plainBlock = encodeBlock(bytes);
    simd::setEnabled(true);
    EXPECT_EQ(encodeBlock(bytes), plainBlock);
    EXPECT_EQ(decodeBlock(plainBlock), bytes);

    // Two lines, so that a line decoded whole may be followed by one that is not.
    const std::string lines = plainBlock.substr(0, 2 * 74);
    for (int c = 0; c < 256; ++c) {
        for (std::size_t at : {0, 5, 31, 32, 39, 40, 41, 63, 64, 70, 71, 72, 73, 74, 113, 147}) {
            std::string bad = lines;
            bad[at] = static_cast<char>(c);
            std::string results[2];
            for (bool wide : {false, true}) {
                simd::setEnabled(wide);
                try {
                    results[wide] = decodeBlock(bad);
                } catch (const Base64Error& e) {
                    results[wide] = std::string("error: ") + e.what();
                }
            }
            simd::setEnabled(true);
            ASSERT_EQ(results[0], results[1]) << "character " << c << " at " << at;
        }
    }
}

TEST(Base64Block, FilesRoundTripAcrossBufferSizes) {
    test::TempDir dir;
    for (std::size_t size : {std::size_t{0}, std::size_t{54} * 4096 - 1, std::size_t{54} * 4096,
                             std::size_t{54} * 4096 + 1, kIoBufferSize * 3 + 17}) {
        const std::string bytes = randomBytes(size, static_cast<unsigned>(size));
        const auto source = dir.write("source.bin", bytes);
        encodeFileToBlock(source, dir / "block");
        const std::string block = test::readFile(dir / "block");
        ASSERT_EQ(block, encodeBlock(bytes)) << size;
        decodeBlockToFile(dir / "block", dir / "out");
        ASSERT_EQ(test::readFile(dir / "out"), bytes) << size;
    }
}

// Large blocks decode with the output written on a thread of its own; what comes out, and how
// each failure is reported, must not depend on it.
class WriteBehindDecode : public ::testing::Test {
  protected:
    void TearDown() override { setWriteBehindFrom(std::nullopt); }

    // The threads of this process where the system lists them (0 elsewhere).
    static std::size_t threadCount() {
        std::error_code ec;
        std::size_t n = 0;
        for (std::filesystem::directory_iterator it("/proc/self/task", ec), end; !ec && it != end;
             it.increment(ec)) {
            ++n;
        }
        return n;
    }

    // Several times the writer's ring of buffers, so that every buffer is used again.
    static const std::string& bytes() {
        static const std::string data = randomBytes(54 * 120000 + 31, 17);
        return data;
    }

    struct Outcome {
        int code = 0;
        std::string message;
        std::string output;  // what stands at the target afterwards
    };

    static Outcome decode(const std::filesystem::path& block, const std::filesystem::path& output,
                          bool behind, std::optional<std::uint64_t> diskFullAfter) {
        setWriteBehindFrom(behind ? 0 : ~std::uint64_t{0});
        Outcome outcome;
        {
            std::optional<test::DiskFullAfter> full;
            if (diskFullAfter) {
                full.emplace(*diskFullAfter);
            }
            try {
                decodeBlockToFile(block, output);
            } catch (const Base64Error& e) {
                outcome.code = e.code();
                outcome.message = e.what();
            }
        }
        outcome.output = test::readFile(output);
        return outcome;
    }
};

TEST_F(WriteBehindDecode, RoundTripsEverySizeAroundItsBuffers) {
    test::TempDir dir;
    setWriteBehindFrom(0);
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{54} * 4096 + 1,
                             std::size_t{1} << 20, bytes().size()}) {
        const std::string_view data = std::string_view(bytes()).substr(0, size);
        const auto source = dir.write("source.bin", data);
        encodeFileToBlock(source, dir / "block");
        decodeBlockToFile(dir / "block", dir / "out");
        ASSERT_TRUE(test::readFile(dir / "out") == data) << size;
        decodeBlockToScratch(dir / "block", dir / "scratch");
        ASSERT_TRUE(test::readFile(dir / "scratch") == data) << size;
        std::filesystem::remove(dir / "scratch");
    }
}

// Each failure is the one the plain loop reports, the previous output stays, no scratch file is
// left beside it and no thread outlives the call.
TEST_F(WriteBehindDecode, FailuresMatchThePlainLoop) {
    test::TempDir dir;
    const std::string block = encodeBlock(bytes());
    constexpr std::size_t kLine = kBlockLineChars + 2;
    std::string badFarIn = block;
    badFarIn[kLine * 99999 + 39] = '*';  // line 100000, column 40: several buffers in
    std::string badAtEnd = block;
    badAtEnd[block.size() - 8] = '!';  // column 39 of the short last line
    struct Case {
        const char* name;
        std::string block;
        std::optional<std::uint64_t> diskFullAfter;
        int code;
        std::string message;  // its start
    } cases[] = {
        {"bad byte far in", badFarIn, std::nullopt, kBase64InvalidData,
         "Invalid Base64 data: byte 0x2A ('*') at line 100000, column 40 is not in the Base64 "
         "alphabet."},
        {"bad byte in the last line", badAtEnd, std::nullopt, kBase64InvalidData,
         "Invalid Base64 data: byte 0x21 ('!') at line 120001, column 39"},
        {"disk full half-way", block, 3u << 20, kBase64CannotWrite, ""},
        // The write of the buffer before the bad byte's fails: being first, it is what is
        // reported, though the bad byte may be found before the writer gets to it.
        {"disk full just before a bad byte", badFarIn, 54 * 92000, kBase64CannotWrite, ""},
        {"disk full at the very end", block, bytes().size() - 1, kBase64CannotWrite, ""},
    };
    const std::string previous = "the previous output\n";
    for (const Case& c : cases) {
        const auto input = dir.write("block", c.block);
        Outcome outcomes[2];
        for (bool behind : {false, true}) {
            dir.write("out", previous);
            const std::size_t before = threadCount();
            outcomes[behind] = decode(input, dir / "out", behind, c.diskFullAfter);
            EXPECT_EQ(threadCount(), before) << c.name;
            EXPECT_EQ(outcomes[behind].code, c.code) << c.name << (behind ? " write-behind" : "");
            EXPECT_EQ(outcomes[behind].message.rfind(c.message, 0), 0u)
                << c.name << ": " << outcomes[behind].message;
            EXPECT_TRUE(outcomes[behind].output == previous) << c.name;
            std::size_t files = 0;
            for ([[maybe_unused]] const auto& entry :
                 std::filesystem::directory_iterator(dir.path())) {
                ++files;
            }
            EXPECT_EQ(files, 2u) << c.name << ": only the block and the previous output";
        }
        EXPECT_EQ(outcomes[1].message, outcomes[0].message) << c.name;
    }
}

// Encoding writes its block behind as well: the same bytes, and a full disk fails it the same
// way, the previous block kept and no thread left.
TEST_F(WriteBehindDecode, EncodingWritesTheSameBlockAndFailsAlike) {
    test::TempDir dir;
    const auto source = dir.write("source.bin", bytes());
    const std::string previous = "the previous block\n";
    for (const std::optional<std::uint64_t> full :
         {std::optional<std::uint64_t>{}, std::optional<std::uint64_t>{3u << 20}}) {
        for (bool behind : {false, true}) {
            SCOPED_TRACE(std::string(full ? "disk full" : "room") +
                         (behind ? ", write-behind" : ""));
            setWriteBehindFrom(behind ? 0 : ~std::uint64_t{0});
            dir.write("block", previous);
            const std::size_t before = threadCount();
            int code = 0;
            {
                std::optional<test::DiskFullAfter> diskFull;
                if (full) {
                    diskFull.emplace(*full);
                }
                try {
                    encodeFileToBlock(source, dir / "block");
                } catch (const Base64Error& e) {
                    code = e.code();
                }
            }
            EXPECT_EQ(threadCount(), before);
            EXPECT_EQ(code, full ? kBase64CannotWrite : 0);
            EXPECT_TRUE(test::readFile(dir / "block") == (full ? previous : encodeBlock(bytes())));
        }
    }
}

// A read that fails (a folder opens but cannot be read) is reported as one, from either path.
TEST_F(WriteBehindDecode, ReadFailureIsReportedAsOne) {
    test::TempDir dir;
    std::filesystem::create_directory(dir / "folder");
    for (bool behind : {false, true}) {
        setWriteBehindFrom(behind ? 0 : ~std::uint64_t{0});
        try {
            decodeBlockToFile(dir / "folder", dir / "out");
            ADD_FAILURE() << "a folder decoded";
        } catch (const Base64Error& e) {
            EXPECT_EQ(e.code(), kBase64CannotRead);
        }
        EXPECT_FALSE(std::filesystem::exists(dir / "out"));
    }
}

}  // namespace
}  // namespace vel::engine
