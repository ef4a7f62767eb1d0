// Reading the head of a package: kinds, where the header ends, block boundaries and the cap.
#include <gtest/gtest.h>

#include "finder/package_header.h"
#include "support/temp_dir.h"

namespace vel::finder {
namespace {

const char* const kNative =
    "<?xml version=\"1.0\"?>\r\n<velmoraPackage>\r\n<PackageMetadata>\r\n"
    "<meta name=\"title\" content=\"x\"/>\r\n</PackageMetadata>\r\n<DocumentEncoding>\r\n"
    "<DocumentData>QUJD</DocumentData>\r\n</DocumentEncoding>\r\n</velmoraPackage>";

struct KindCase {
    const char* name;
    std::string content;
    PackageKind kind;
    std::string header;
};

TEST(PackageHeader, KindAndHeaderOfEachForm) {
    const std::string nativeHeader =
        "<?xml version=\"1.0\"?>\r\n<velmoraPackage>\r\n<PackageMetadata>\r\n"
        "<meta name=\"title\" content=\"x\"/>\r\n</PackageMetadata>\r\n";
    const KindCase cases[] = {
        {"native", kNative, PackageKind::Native, nativeHeader},
        {"native root in any case", "<VELMORAPACKAGE><DocumentEncoding>", PackageKind::Native,
         "<VELMORAPACKAGE>"},
        // Without entries the header ends at the root's end tag, in any letter case.
        {"native without entries", "<velmoraPackage><PackageMetadata/></velmoraPackage>",
         PackageKind::Native, "<velmoraPackage><PackageMetadata/>"},
        {"native without entries, end tag in another case",
         "<velmoraPackage><PackageMetadata/></VELMORAPACKAGE>\r\n<!-- <DocumentEncoding> -->",
         PackageKind::Native, "<velmoraPackage><PackageMetadata/>"},
        {"self-closed native root", "<?xml version=\"1.0\"?>\r\n<velmoraPackage />",
         PackageKind::Native, ""},
        {"self-closed root then text", "<velmoraPackage/>" + std::string(5000, 'x'),
         PackageKind::Native, ""},
        // The entry marker is matched as written.
        {"entry marker in another case", "<velmoraPackage><documentencoding>", PackageKind::Native,
         ""},
        {"native root with attributes", "<velmoraPackage xmlns=\"u\"><DocumentEncoding>",
         PackageKind::None, ""},
        {"first generation", "<QuillBinder><meta>m</meta><!-- WRENFDEMBEDFILE abc",
         PackageKind::FirstGeneration, "<QuillBinder><meta>m</meta>"},
        {"first generation without file", "<quillbinder><meta>m</meta></quillbinder>",
         PackageKind::FirstGeneration, ""},
        {"veo", "<?xml?><vers:VERSEncapsulatedObject xmlns:vers=\"v\"><vers:Record>",
         PackageKind::Veo, ""},
        // The VEO root's letter case is significant.
        {"veo root in another case", "<vers:versencapsulatedobject>", PackageKind::None, ""},
        {"plain xml", "<root><DocumentEncoding></root>", PackageKind::None, ""},
        {"empty file", "", PackageKind::None, ""},
        {"cut inside the root name", "<velmoraPack", PackageKind::None, ""},
    };
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.name);
        const PackageHeader h = readPackageHeaderText(c.content);
        EXPECT_EQ(h.kind, c.kind);
        EXPECT_EQ(h.header, c.header);
        EXPECT_EQ(h.withoutEntries,
                  std::string(c.name).find("without entries") != std::string::npos ||
                      std::string(c.name).find("self-closed") != std::string::npos);
        EXPECT_EQ(h.veo, c.kind == PackageKind::Veo);
        EXPECT_FALSE(h.unreadable);
    }
}

// Reading stops at the first root marker seen block by block, so a later one never counts.
TEST(PackageHeader, FirstRootMarkerDecides) {
    const std::string early = "<quillbinder>" + std::string(3000, ' ') + "<velmoraPackage>";
    EXPECT_EQ(readPackageHeaderText(early).kind, PackageKind::FirstGeneration);
    // Both within the first block: the native root is checked first.
    EXPECT_EQ(readPackageHeaderText("<quillbinder><velmoraPackage>").kind, PackageKind::Native);
}

// The root and entry markers at every offset around the block size are found whole.
TEST(PackageHeader, MarkersAcrossBlockBoundaries) {
    for (std::size_t pad = kHeaderBlockSize - 20; pad <= kHeaderBlockSize + 2; ++pad) {
        SCOPED_TRACE(pad);
        const std::string root = std::string(pad, ' ') + "<velmoraPackage><PackageMetadata>" +
                                 std::string(pad, 'm') + "</PackageMetadata><DocumentEncoding>";
        const PackageHeader h = readPackageHeaderText(root);
        EXPECT_EQ(h.kind, PackageKind::Native);
        EXPECT_EQ(h.header, root.substr(0, root.find("<DocumentEncoding>")));
        // A package without entries: its root's end tag across the boundary.
        const std::string bare = std::string(pad, ' ') + "<velmoraPackage><PackageMetadata>" +
                                 std::string(pad, 'm') + "</PackageMetadata></velmoraPackage>";
        const PackageHeader b = readPackageHeaderText(bare);
        EXPECT_TRUE(b.withoutEntries);
        EXPECT_EQ(b.header, bare.substr(0, bare.find("</velmoraPackage>")));
        const std::string veo = std::string(pad, ' ') + "<vers:VERSEncapsulatedObject>";
        EXPECT_EQ(readPackageHeaderText(veo).kind, PackageKind::Veo);
    }
}

// Only the head is read: the encoded data after the first entry is never asked for.
TEST(PackageHeader, StopsAtTheFirstEntry) {
    const std::string head = "<velmoraPackage><DocumentEncoding>";
    std::size_t offered = 0;
    const std::string body = head + std::string(10 << 20, 'Q');
    const ByteSource source = [&](char* buffer, std::size_t size) {
        const std::size_t n = std::min(size, body.size() - offered);
        std::copy_n(body.data() + offered, n, buffer);
        offered += n;
        return n;
    };
    EXPECT_EQ(readPackageHeaderFrom(source).kind, PackageKind::Native);
    EXPECT_LE(offered, std::size_t{64 * 1024});
}

// A header that never ends, or a non-package that never names a root, is given up at the cap
// instead of being held whole.
TEST(PackageHeader, LongHeadersStopAtTheCap) {
    const std::size_t cap = 64 * 1024;
    const std::string endless = "<velmoraPackage><PackageMetadata>" + std::string(cap, 'x');
    PackageHeader h = readPackageHeaderText(endless, cap);
    EXPECT_TRUE(h.unreadable);
    EXPECT_EQ(h.kind, PackageKind::None);
    EXPECT_TRUE(h.header.empty());
    h = readPackageHeaderText(std::string(cap + 1, 'y'), cap);
    EXPECT_TRUE(h.unreadable);
    // Under the cap both are ordinary: a package without entries and a non-package.
    EXPECT_FALSE(readPackageHeaderText(endless.substr(0, cap - 1), cap).unreadable);
    EXPECT_FALSE(readPackageHeaderText(std::string(cap - 1, 'y'), cap).unreadable);
}

TEST(PackageHeader, FilesThatCannotBeReadAreUnreadable) {
    test::TempDir dir;
    EXPECT_TRUE(ReadPackageHeader(dir / "missing.xmlp").unreadable);
    // A folder opens on this platform but fails to read.
    std::filesystem::create_directory(dir / "folder.xmlp");
    EXPECT_TRUE(ReadPackageHeader(dir / "folder.xmlp").unreadable);
    const PackageHeader h = ReadPackageHeader(dir.write("p.xmlp", kNative));
    EXPECT_EQ(h.kind, PackageKind::Native);
    EXPECT_FALSE(h.unreadable);
}

}  // namespace
}  // namespace vel::finder
