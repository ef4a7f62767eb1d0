#include "engine/package_sniffer.h"

#include <gtest/gtest.h>

#include "engine/errors.h"
#include "support/temp_dir.h"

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

const std::string kProlog = "<?xml version=\"1.0\" ?>\r\n<!-- a comment > with a bracket -->\r\n";
const std::string kBase64Line(72, 'Q');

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
        const SniffResult r = SniffPackageFile(path);
        EXPECT_EQ(r.packageCapable, c.capable) << c.name;
        EXPECT_EQ(r.holdsEmbeddedData, c.embedded) << c.name;
        EXPECT_EQ(r.rootName, c.root) << c.name;
        EXPECT_EQ(r.isVeo, c.veo) << c.name;
    }
}

TEST(SniffPackageFile, RaisesForAFileInsideARecordAndForAMissingFile) {
    test::TempDir dir;
    const auto path = dir.write("bad.xmlp",
                                "<vers:VERSEncapsulatedObject><vers:Record><vers:File>"
                                "</vers:File></vers:Record>");
    try {
        SniffPackageFile(path);
        ADD_FAILURE();
    } catch (const VelError& e) {
        EXPECT_STREQ(e.what(), kVersFileInRecordError);
    }
    EXPECT_THROW(SniffPackageFile(dir / "missing.xmlp"), VelError);
}

// Every tag the sniffer looks for must be found wherever a block boundary splits it.
TEST(SniffPackageFile, TagsSplitAtEveryPositionAroundTheBlockBoundary) {
    test::TempDir dir;
    struct Layout {
        std::string head;  // before the padding
        std::string tail;  // after it: the tag under test comes first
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
    for (std::size_t blockSize : {kSniffBlockSize, std::size_t{64}}) {
        for (const Layout& layout : layouts) {
            for (std::size_t boundary : {blockSize, 3 * blockSize}) {
                for (int shift = -25; shift <= 2; ++shift) {
                    const std::size_t tagAt = boundary + shift;
                    if (tagAt < layout.head.size()) {
                        continue;
                    }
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

}  // namespace
}  // namespace vel::engine
