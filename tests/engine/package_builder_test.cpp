/*
 * Tests BuildPackage. It copies a package definition to the package file and replaces each include
 * comment inside a DocumentData element with the block file its key names in the NameValueList.
 * build wraps the call, keeping the message BuildPackage fills and whether it ended by throwing
 * SilentStop. The fixture writes three encoded random blocks and adds a fourth key whose file is
 * never written. Failures must leave an earlier package untouched.
 */
#include "engine/package_builder.h"

#include <gtest/gtest.h>

#include "engine/base64_block.h"
#include "engine/errors.h"
#include "engine/file_io.h"
#include "engine/text_stream.h"
#include "support/temp_dir.h"
#include "support/unicode_forms.h"

namespace fs = std::filesystem;

namespace vel::engine {
namespace {

std::string key(int n) {
    return "WRFILEINCLUDE|FILEID" + std::to_string(n);
}

// The whole element, including the CRLF and indentation inside it, becomes <DocumentData> followed
// by the block and </DocumentData>.
std::string dataElement(int n) {
    return "<DocumentData>\r\n    <!--" + key(n) + "-->\r\n  </DocumentData>";
}

struct Built {
    std::string message;
    bool stopped = false;
};

// Some failures only fill the message, while others fill it and throw SilentStop, so both outcomes
// are kept for the tests to compare.
Built build(const fs::path& definition, const fs::path& package, const NameValueList& keys) {
    Built result;
    try {
        BuildPackage(definition, package, keys, result.message);
    } catch (const SilentStop&) {
        result.stopped = true;
    }
    return result;
}

class BuildPackageTest : public ::testing::Test {
  protected:
    // Three encoded-block files and a key list that names them, plus one unused key.
    void SetUp() override {
        // Blocks encode 100, 160 and 220 random bytes, and keys 0 to 2 name their files. Key 9
        // names block9, which does not exist.
        for (int n = 0; n < 3; ++n) {
            blocks.push_back(encodeBlock(test::randomBytes(100 + n * 60, n)));
            keys.add(key(n), dir.write("block" + std::to_string(n), blocks.back()).string());
        }
        keys.add(key(9), (dir / "block9").string());
    }

    test::TempDir dir;
    std::vector<std::string> blocks;
    NameValueList keys;
};

TEST_F(BuildPackageTest, ReplacesEachIncludeCommentAndKeepsEverythingElse) {
    const std::string head = "<?xml version=\"1.0\"?>\r\n<velmoraPackage>\r\n";
    std::string definition = head;
    std::string expected = head;
    for (int n = 0; n < 3; ++n) {
        definition += "<DocumentEncoding>\r\n  " + dataElement(n) + "\r\n</DocumentEncoding>\r\n";
        expected += "<DocumentEncoding>\r\n  <DocumentData>" + blocks[n] +
                    "</DocumentData>\r\n</DocumentEncoding>\r\n";
    }
    definition += "</velmoraPackage>";
    expected += "</velmoraPackage>";
    const auto def = dir.write("def.xml", definition);

    const Built r = build(def, dir / "out.xmlp", keys);
    EXPECT_FALSE(r.stopped);
    EXPECT_EQ(test::readFile(dir / "out.xmlp"), expected);
    // Four keys are listed and three are used, which the message reports as files to package and
    // files packaged. The size line is the one buildSizeLine gives for the output's length.
    EXPECT_EQ(r.message, "Package Created. File name is " + (dir / "out.xmlp").string() +
                             ".\n- Number of files to package: 4\n- Number of files packaged: 3" +
                             buildSizeLine(expected.size()));
}

TEST_F(BuildPackageTest, NoLineBreaksBlanksInTheCommentAndVeoTags) {
    // Blanks inside the comment are trimmed before the key is looked up, and no line breaks are
    // needed around the tags.
    const auto def =
        dir.write("def.xml", "<velmoraPackage><DocumentEncoding><DocumentData><!-- " + key(1) +
                                 " --></DocumentData></DocumentEncoding></velmoraPackage>");
    EXPECT_FALSE(build(def, dir / "a.xmlp", keys).stopped);
    EXPECT_EQ(test::readFile(dir / "a.xmlp"),
              "<velmoraPackage><DocumentEncoding><DocumentData>" + blocks[1] +
                  "</DocumentData></DocumentEncoding></velmoraPackage>");

    const std::string veo =
        "<vers:VERSEncapsulatedObject><vers:Record><vers:Encoding><vers:DocumentData>"
        "<!--" +
        key(0) +
        "--></vers:DocumentData></vers:Encoding></vers:Record>"
        "</vers:VERSEncapsulatedObject>";
    const auto veoDef = dir.write("veo.xml", veo);
    // The vers-prefixed element is recognised as a data element too.
    EXPECT_FALSE(build(veoDef, dir / "v.xmlp", keys).stopped);
    EXPECT_EQ(test::readFile(dir / "v.xmlp"),
              "<vers:VERSEncapsulatedObject><vers:Record><vers:Encoding><vers:DocumentData>" +
                  blocks[0] +
                  "</vers:DocumentData></vers:Encoding></vers:Record>"
                  "</vers:VERSEncapsulatedObject>");
}

TEST_F(BuildPackageTest, TagsSplitAcrossReadChunks) {
    // The builder reads in chunks of kIoBufferSize; put each tag across that boundary.
    for (int shift = -16; shift <= 1; ++shift) {
        const std::string head = "<velmoraPackage><DocumentEncoding>";
        // shift runs from 16 bytes before the chunk boundary to 1 byte after it. For shifts -13 to
        // -1 the boundary falls inside the 14-character "<DocumentData>", at each of its split
        // points.
        const std::size_t tagAt = kIoBufferSize + shift;
        const std::string padding(tagAt - head.size(), ' ');
        const auto def = dir.write("def.xml", head + padding + dataElement(2) + "</x>");
        ASSERT_FALSE(build(def, dir / "p.xmlp", keys).stopped);
        ASSERT_EQ(test::readFile(dir / "p.xmlp"),
                  head + padding + "<DocumentData>" + blocks[2] + "</DocumentData></x>")
            << shift;
    }
}

TEST(TextStream, FindsMarkersSplitAtEveryChunkPosition) {
    test::TempDir dir;
    const std::string text = "abc<DocumentData>xyz</DocumentData>tail";
    // Every chunk size from 1 byte up to the whole text is tried.
    for (std::size_t chunk = 1; chunk <= text.size(); ++chunk) {
        const auto path = dir.write("t", text);
        InputFile file(path);
        TextStream stream(file, chunk);
        std::string before;
        std::string inside;
        std::string after;
        // skipToAny returns the index of the first marker found, or -1 at the end. It consumes the
        // marker and hands the text before it to the callback, possibly in several pieces, which
        // is why the callbacks append.
        ASSERT_EQ(stream.skipToAny({"<DocumentData>"}, [&](auto t) { before += t; }), 0);
        ASSERT_EQ(stream.skipToAny({"<!--", "</DocumentData>"}, [&](auto t) { inside += t; }), 1);
        ASSERT_EQ(stream.skipToAny({"<x>"}, [&](auto t) { after += t; }), -1);
        EXPECT_EQ(before, "abc") << chunk;
        EXPECT_EQ(inside, "xyz") << chunk;
        EXPECT_EQ(after, "tail") << chunk;
    }
}

TEST_F(BuildPackageTest, FailuresLeaveThePreviousPackageAlone) {
    const std::string package = (dir / "out.xmlp").string();
    const auto entry = [](const std::string& data) {
        return "<velmoraPackage><DocumentEncoding>" + data + "</DocumentEncoding></velmoraPackage>";
    };
    struct Case {
        const char* name;
        std::string definition;
        std::string message;
        bool stopped;
    } cases[] = {
        {"not a package", "<velmoraPackage/>",
         "Package Creation Failed.  Source File does not support packages: ", false},
        // Its tags would not be found byte for byte: refused rather than built without files.
        {"UTF-16 definition", test::encoded(entry(dataElement(0)), test::Form::Utf16LeBom),
         "Package Creation Failed.  Source File does not support packages: ", false},
        {"empty data element", entry("<DocumentData></DocumentData>"),
         "Package Creation Failed. Invalid include comment.", false},
        {"comment without a key", entry("<DocumentData><!-- note --></DocumentData>"),
         "Package Creation Failed. Invalid include comment.", false},
        {"unclosed comment", entry("<DocumentData><!--" + key(0) + "</DocumentData>"),
         "Package Creation Failed. Invalid include comment.", false},
        {"unknown key", entry("<DocumentData><!--" + key(7) + "--></DocumentData>"),
         "Package Creation Failed. Invalid include file id.", false},
        {"key used twice", entry(dataElement(0) + dataElement(0)),
         "Package Creation Failed. Invalid include file id.", false},
        {"block file missing", entry(dataElement(9)),
         "Package Creation Failed. Include File Not Found: " + (dir / "block9").string(), false},
        {"definition cut inside a data element", entry("<DocumentData>\r\n<!--" + key(0)),
         "Package Creation Failed. Error creating package file " + package + " from ", true},
    };
    // Each case first writes "previous package", which must survive. Only the message's prefix is
    // compared, because some messages go on with a path.
    for (const Case& c : cases) {
        writeWholeFile(package, "previous package");
        const auto def = dir.write("def.xml", c.definition);
        const Built r = build(def, package, keys);
        EXPECT_EQ(r.message.substr(0, c.message.size()), c.message) << c.name;
        // In this table only a definition cut inside a data element throws SilentStop. Refusals of
        // the definition's content return normally.
        EXPECT_EQ(r.stopped, c.stopped) << c.name;
        EXPECT_EQ(test::readFile(package), "previous package") << c.name;
    }

    // A definition that does not exist stops the build before its type can be determined.
    const Built missing = build(dir / "nothing.xml", package, keys);
    EXPECT_TRUE(missing.stopped);
    EXPECT_EQ(missing.message, "Package Creation Failed. Failed to determine Package File type: " +
                                   (dir / "nothing.xml").string());

    const auto def = dir.write("def.xml", entry(dataElement(0)));
    // A missing output folder stops the build. The fixed text runs up to the first newline, and
    // the system's reason follows.
    const Built noFolder = build(def, dir / "no" / "such" / "p.xmlp", keys);
    EXPECT_TRUE(noFolder.stopped);
    // The fixed text, then the system's reason.
    EXPECT_EQ(noFolder.message.substr(0, noFolder.message.find('\n')),
              "Package Creation Failed. Failed to open Package File for writing: " +
                  (dir / "no" / "such" / "p.xmlp").string());
    EXPECT_NE(noFolder.message.find("No such file or directory"), std::string::npos)
        << noFolder.message;
}

TEST_F(BuildPackageTest, AFullDiskFailsTheBuildAndKeepsThePreviousPackage) {
    const std::string definition = "<velmoraPackage><DocumentEncoding>" + dataElement(0) +
                                   "</DocumentEncoding><DocumentEncoding>" + dataElement(1) +
                                   "</DocumentEncoding></velmoraPackage>";
    const auto def = dir.write("def.xml", definition);
    const fs::path package = dir / "out.xmlp";
    // The disk fills after the budget's bytes, from 0 to 400, so the failure strikes at different
    // points of the copy. Each must stop with the same message and keep the old package.
    for (std::uint64_t budget : {0, 10, 40, 200, 400}) {
        writeWholeFile(package, "previous package");
        const test::DiskFullAfter full(budget);
        const Built r = build(def, package, keys);
        EXPECT_TRUE(r.stopped) << budget;
        EXPECT_EQ(r.message, "Package Creation Failed. Error creating package file " +
                                 package.string() + " from " + def.string());
        EXPECT_EQ(test::readFile(package), "previous package");
    }
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path())) {
        ++files;
    }
    // The five files are block0 to block2, def.xml and out.xmlp, since block9 is never written. A
    // sixth file would be a temporary left behind.
    EXPECT_EQ(files, 5u) << "a temporary package was left behind";
}

}  // namespace
}  // namespace vel::engine
