/*
 * Tests SniffPackageFile, which reads a file block by block and reports several things: the root
 * element name, whether the file can hold packaged entries, whether an entry's DocumentData
 * already holds encoded data rather than an include comment, whether the root is a
 * vers:VERSEncapsulatedObject (VEO), and the text encoding. A table of cases covers the
 * classifications. Further tests pass a small block size so that every tag, the root search and
 * the root tag's length bound meet block boundaries. A last test writes the same cases in UTF-8
 * with a BOM and in UTF-16, with and without a BOM, and expects the same answers.
 */
#include "engine/package_sniffer.h"

#include <gtest/gtest.h>

#include "engine/errors.h"
#include "support/temp_dir.h"
#include "support/unicode_forms.h"

namespace vel::engine {
namespace {

struct SniffCase {
    const char* name;
    std::string text;
    bool capable;
    bool embedded;
    const char* root;
    bool veo;
};

// The comment holds a ">", so the root search cannot stop at the first ">" after a "<"; it has to
// skip the comment as a whole.
const std::string kProlog = "<?xml version=\"1.0\" ?>\r\n<!-- a comment > with a bracket -->\r\n";
// A full 72-character line of base64 text, used as an already encoded block.
const std::string kBase64Line(72, 'Q');

// Rules these cases fix. A blank root name is reported as "<>". An empty DocumentData element
// counts as embedded data, but one holding only "\r\n" does not. Text starting right after
// DocumentData is enough, with no closing tag ("QQ=="). A root with no DocumentEncoding, or a VEO
// root with no Record or File, cannot hold packages. A leading end tag leaves the root name empty,
// yet the entry after it is still found.
std::vector<SniffCase> sniffCases() {
    return {
        {"empty file", "", false, false, "", false},
        {"empty root tag", "<  >", false, false, "<>", false},
        {"definition",
         kProlog + "<velmoraPackage><DocumentEncoding><DocumentData>\r\n"
                   "<!--WRFILEINCLUDE|FILEID0-->\r\n</DocumentData>",
         true, false, "velmoraPackage", false},
        {"built package",
         kProlog + "<velmoraPackage><DocumentEncoding><DocumentData>" + kBase64Line +
             "\r\n</DocumentData>",
         true, true, "velmoraPackage", false},
        {"short encoded block", "<velmoraPackage><DocumentEncoding><DocumentData>QQ==\r\n", true,
         true, "velmoraPackage", false},
        {"empty file in a built package",
         "<velmoraPackage><DocumentEncoding><DocumentData></DocumentData>", true, true,
         "velmoraPackage", false},
        {"blank data element",
         "<velmoraPackage><DocumentEncoding><DocumentData>\r\n</DocumentData>", true, false,
         "velmoraPackage", false},
        {"entry without data", "<velmoraPackage><DocumentEncoding></DocumentEncoding>", true, false,
         "velmoraPackage", false},
        {"not a package", "<velmoraPackage><PackageMetadata/></velmoraPackage>", false, false,
         "velmoraPackage", false},
        {"self-closed root", "<velmoraPackage/>", false, false, "velmoraPackage", false},
        {"self-closed root with a blank", "<velmoraPackage />", false, false, "velmoraPackage",
         false},
        {"first generation",
         "<quillbinder><meta>x</meta><!-- WRENFDEMBEDFILE QUJD "
         "WRENFDEMBEDFILE --></quillbinder>",
         false, false, "quillbinder", false},
        {"end tag before any data", "<pkg><DocumentEncoding><x/></pkg>", true, false, "pkg", false},
        {"file ends inside the entry", "<pkg><DocumentEncoding><DocumentData>\r\n<!--", true, false,
         "pkg", false},
        {"DOCTYPE with internal subset",
         "<!DOCTYPE velmoraPackage [<!ELEMENT a (b)>]>\r\n<velmoraPackage><DocumentEncoding>"
         "<DocumentData>" +
             kBase64Line + "</DocumentData>",
         true, true, "velmoraPackage", false},
        {"VEO root with namespaces",
         "<vers:VERSEncapsulatedObject xmlns:vers=\"urn:x\">\r\n<vers:Record><vers:Encoding>"
         "<vers:DocumentData>\r\n<!--WRFILEINCLUDE|FILEID3-->\r\n</vers:DocumentData>",
         true, false, "vers:VERSEncapsulatedObject", true},
        {"VEO built",
         "<vers:VERSEncapsulatedObject><vers:Record><vers:Encoding>"
         "<vers:DocumentData>" +
             kBase64Line + "</vers:DocumentData>",
         true, true, "vers:VERSEncapsulatedObject", true},
        {"VEO empty file",
         "<vers:VERSEncapsulatedObject><vers:Record><vers:Encoding>"
         "<vers:DocumentData></vers:DocumentData></vers:Encoding>",
         true, true, "vers:VERSEncapsulatedObject", true},
        {"VEO record without encoding", "<vers:VERSEncapsulatedObject><vers:Record></vers:Record>",
         true, false, "vers:VERSEncapsulatedObject", true},
        {"VERS file", "<vers:VERSEncapsulatedObject><vers:File>QUJD</vers:File>", true, false,
         "vers:VERSEncapsulatedObject", true},
        {"VEO without records", "<vers:VERSEncapsulatedObject></vers:VERSEncapsulatedObject>",
         false, false, "vers:VERSEncapsulatedObject", true},
        {"closing tag first", "</x><DocumentEncoding><DocumentData>QUJD</DocumentData>", true, true,
         "", false},
    };
}

TEST(SniffPackageFile, Kinds) {
    test::TempDir dir;
    for (const SniffCase& c : sniffCases()) {
        const auto path = dir.write("file.xmlp", c.text);
        // Every case overwrites the same file, so each result comes from that case's text alone.
        const SniffResult r = SniffPackageFile(path);
        EXPECT_EQ(r.packageCapable, c.capable) << c.name;
        EXPECT_EQ(r.holdsEmbeddedData, c.embedded) << c.name;
        EXPECT_EQ(r.rootName, c.root) << c.name;
        EXPECT_EQ(r.isVeo, c.veo) << c.name;
    }
}

TEST(SniffPackageFile, RaisesForAFileInsideARecordAndForAMissingFile) {
    test::TempDir dir;
    // A vers:File inside a vers:Record is an error, not a classification; it raises VelError.
    const auto path = dir.write("bad.xmlp",
                                "<vers:VERSEncapsulatedObject><vers:Record><vers:File>"
                                "</vers:File></vers:Record>");
    try {
        SniffPackageFile(path);
        // Only reached if no exception was thrown.
        ADD_FAILURE();
    } catch (const VelError& e) {
        // The exception text is the library's kVersFileInRecordError constant.
        EXPECT_STREQ(e.what(), kVersFileInRecordError);
    }
    EXPECT_THROW(SniffPackageFile(dir / "missing.xmlp"), VelError);
}

// Every tag the sniffer looks for must be found wherever a block boundary splits it.
TEST(SniffPackageFile, TagsSplitAtEveryPositionAroundTheBlockBoundary) {
    test::TempDir dir;
    struct Layout {
        // The padding between head and tail is blank spaces, whose length sets where the tail
        // starts.
        std::string head;  // before the padding
        std::string tail;  // after it: the tag under test comes first
        // Whether the tail should make holdsEmbeddedData true. The include-comment layouts and the
        // end-tag-only layout leave it false.
        bool embedded;
    } layouts[] = {
        {"<velmoraPackage>", "<DocumentEncoding><DocumentData>" + kBase64Line, true},
        {"<velmoraPackage><DocumentEncoding>", "<DocumentData>" + kBase64Line, true},
        {"<velmoraPackage><DocumentEncoding>",
         "<DocumentData>\r\n<!--WRFILEINCLUDE|FILEID0-->\r\n</DocumentData>", false},
        {"<velmoraPackage><DocumentEncoding><DocumentData>\r\n<!--WRFILEINCLUDE|FILEID0-->",
         "</DocumentData></DocumentEncoding></velmoraPackage>", false},
        {"<velmoraPackage><DocumentEncoding>",
         "<DocumentData></DocumentData></DocumentEncoding></velmoraPackage>", true},
        {"<vers:VERSEncapsulatedObject><vers:Record><vers:Encoding>",
         "<vers:DocumentData></vers:DocumentData></vers:Encoding>", true},
        {"<vers:VERSEncapsulatedObject>",
         "<vers:Record><vers:Encoding><vers:DocumentData>" + kBase64Line, true},
        {"<vers:VERSEncapsulatedObject><vers:Record>",
         "<vers:Encoding><vers:DocumentData>" + kBase64Line, true},
    };
    // Runs at the default block size and at 64 bytes, so that short texts cross several
    // boundaries.
    for (std::size_t blockSize : {kSniffBlockSize, std::size_t{64}}) {
        for (const Layout& layout : layouts) {
            // Tests both the first block boundary and a later one, to cover a split after the
            // reader has already moved past earlier blocks.
            for (std::size_t boundary : {blockSize, 3 * blockSize}) {
                // Shifts from -25 to +2 move the start of tags up to 19 characters long, such as
                // "<vers:DocumentData>", from lying wholly before the boundary to just past it.
                for (int shift = -25; shift <= 2; ++shift) {
                    const std::size_t tagAt = boundary + shift;
                    // The tail cannot start inside the head, so those positions are skipped.
                    if (tagAt < layout.head.size()) {
                        continue;
                    }
                    // For example, with a block of 64, boundary 192 and shift -5, the tag starts
                    // at 187; after the 16-character "<velmoraPackage>" head that takes 171
                    // spaces.
                    const std::string text =
                        layout.head + std::string(tagAt - layout.head.size(), ' ') + layout.tail;
                    const auto path = dir.write("split.xmlp", text);
                    const SniffResult r = SniffPackageFile(path, blockSize);
                    ASSERT_TRUE(r.packageCapable) << layout.tail << " at " << tagAt;
                    ASSERT_EQ(r.holdsEmbeddedData, layout.embedded)
                        << layout.tail << " at " << tagAt << " block " << blockSize;
                }
            }
        }
    }
}

// The root start tag is kept only up to kMaxRootTagSize characters: a file whose first tag never
// closes is not a package however long it runs, and a tag just within the bound still counts.
TEST(SniffPackageFile, TheRootTagIsBounded) {
    test::TempDir dir;
    const std::string entry = "<DocumentEncoding><DocumentData>" + kBase64Line + "</DocumentData>";
    const std::string name = "velmoraPackage";
    for (std::size_t blockSize : {kSniffBlockSize, std::size_t{64}}) {
        for (std::size_t tagSize : {kMaxRootTagSize, kMaxRootTagSize + 1}) {
            // The name, the 4 characters ` a="`, the x's and a closing quote make exactly tagSize
            // characters; hence the count is tagSize - 14 - 5.
            const std::string tag =
                name + " a=\"" + std::string(tagSize - name.size() - 5, 'x') + "\"";
            ASSERT_EQ(tag.size(), tagSize);
            const auto path = dir.write("long.xmlp", kProlog + "<" + tag + ">" + entry);
            const SniffResult r = SniffPackageFile(path, blockSize);
            EXPECT_EQ(r.rootName, name) << tagSize;
            // A start tag of exactly kMaxRootTagSize characters still counts. One more makes the
            // file no package, even though the root name is still read.
            EXPECT_EQ(r.packageCapable, tagSize <= kMaxRootTagSize) << tagSize;
            EXPECT_EQ(r.holdsEmbeddedData, tagSize <= kMaxRootTagSize) << tagSize;
        }
    }

    // A tag that never closes: the name stops at the bound.
    const std::string unclosed = "<a" + std::string(3 * kMaxRootTagSize, 'x') + entry;
    // The name of a root tag that never closes is cut off at the bound.
    SniffResult r = SniffPackageFile(dir.write("unclosed.xmlp", unclosed));
    EXPECT_FALSE(r.packageCapable);
    EXPECT_EQ(r.rootName, unclosed.substr(1, kMaxRootTagSize));
    // A blank tag over the bound reports the same "<>" as a short blank tag.
    r = SniffPackageFile(
        dir.write("blank.xmlp", "<" + std::string(kMaxRootTagSize + 1, ' ') + ">"));
    EXPECT_FALSE(r.packageCapable);
    EXPECT_EQ(r.rootName, "<>");

    // Declarations and comments before the root are skipped whatever their length.
    const std::string longComment = "<!--" + std::string(3 * kMaxRootTagSize, '-') + "-->";
    // The comment is three times the bound, yet it does not count toward the root tag's limit.
    r = SniffPackageFile(dir.write("comment.xmlp", longComment + "<velmoraPackage>" + entry));
    EXPECT_TRUE(r.holdsEmbeddedData);
    EXPECT_EQ(r.rootName, name);
}

// Every step of the root search (the "<", what follows it, the skipped declaration, the tag)
// may fall on a block boundary.
TEST(SniffPackageFile, RootFoundAcrossEveryBlockBoundary) {
    test::TempDir dir;
    const std::string head =
        "<?xml version=\"1.0\"?><!--x--><vers:VERSEncapsulatedObject xmlns:vers=\"urn:x\">";
    const std::string body =
        "<vers:Record><vers:Encoding><vers:DocumentData>" + kBase64Line + "</vers:DocumentData>";
    constexpr std::size_t kBlock = 64;
    // Because the head spans fewer than two 64-byte blocks, leading lines from 0 to 128 long move
    // every character of the head onto the boundary at least once.
    ASSERT_LT(head.size(), 2 * kBlock);  // so every character of the head meets a boundary
    for (std::size_t lead = 0; lead <= 2 * kBlock; ++lead) {
        // Newlines before the prolog only shift positions; they do not change the result.
        const auto path = dir.write("veo.xmlp", std::string(lead, '\n') + head + body);
        const SniffResult r = SniffPackageFile(path, kBlock);
        ASSERT_EQ(r.rootName, "vers:VERSEncapsulatedObject") << lead;
        ASSERT_TRUE(r.isVeo && r.packageCapable && r.holdsEmbeddedData) << lead;
    }
}

// A file is examined as the text it holds, whatever form of Unicode it is written in.
TEST(SniffPackageFile, UnicodeFormsSniffAsTheirText) {
    test::TempDir dir;
    const std::vector<SniffCase> cases = {
        {"built native package",
         kProlog + "<velmoraPackage>\r\n<DocumentEncoding><DocumentData>" + kBase64Line +
             "\r\n</DocumentData>",
         true, true, "velmoraPackage", false},
        {"native definition",
         "<velmoraPackage><DocumentEncoding><DocumentData>\r\n<!--WRFILEINCLUDE|FILEID0-->", true,
         false, "velmoraPackage", false},
        {"built VEO",
         kProlog +
             "<vers:VERSEncapsulatedObject xmlns:vers=\"urn:x\"><vers:Record>"
             "<vers:Encoding><vers:DocumentData>" +
             kBase64Line + "</vers:DocumentData>",
         true, true, "vers:VERSEncapsulatedObject", true},
        {"first generation", "<quillbinder><meta>x</meta></quillbinder>", false, false,
         "quillbinder", false},
        {"root beyond ASCII", "<r\xC3\xA9\xE2\x82\xAC\xF0\x9F\x93\x81 a=\"1\"><DocumentEncoding>",
         true, false, "r\xC3\xA9\xE2\x82\xAC\xF0\x9F\x93\x81", false},
    };
    using test::Form;
    const std::pair<Form, const char*> forms[] = {{Form::Utf8Bom, "UTF-8 BOM"},
                                                  {Form::Utf16LeBom, "UTF-16 LE BOM"},
                                                  {Form::Utf16BeBom, "UTF-16 BE BOM"},
                                                  {Form::Utf16Le, "UTF-16 LE"},
                                                  {Form::Utf16Be, "UTF-16 BE"}};
    for (const SniffCase& c : cases) {
        // Each text must begin with "<", because UTF-16 without a byte order mark is recognised
        // only from how its first "<" is encoded.
        ASSERT_EQ(c.text.front(), '<') << "UTF-16 without a mark is told by its first \"<\"";
        for (const auto& [form, formName] : forms) {
            // An odd block size splits code units and surrogate pairs between blocks.
            for (std::size_t blockSize : {kSniffBlockSize, std::size_t{37}}) {
                // test::encoded rewrites the UTF-8 case text in the chosen form, adding the mark
                // where the form has one.
                const auto path = dir.write("unicode.xmlp", test::encoded(c.text, form));
                const SniffResult r = SniffPackageFile(path, blockSize);
                const std::string where = std::string(c.name) + ", " + formName;
                EXPECT_EQ(r.packageCapable, c.capable) << where;
                EXPECT_EQ(r.holdsEmbeddedData, c.embedded) << where;
                // The root name comes back as UTF-8 in every form; the non-ASCII case checks this
                // with 2-, 3- and 4-byte sequences.
                EXPECT_EQ(r.rootName, c.root) << where;
                EXPECT_EQ(r.isVeo, c.veo) << where;
                // UTF-8 with a BOM reports Utf8, both little-endian forms report Utf16Le, and both
                // big-endian forms report Utf16Be.
                EXPECT_EQ(r.encoding, form == Form::Utf8Bom ? TextEncoding::Utf8
                                      : form == Form::Utf16LeBom || form == Form::Utf16Le
                                          ? TextEncoding::Utf16Le
                                          : TextEncoding::Utf16Be)
                    << where;
            }
        }
    }
}

}  // namespace
}  // namespace vel::engine
