/*
 * Tests the V3 reading side: V3Zip refusing zips by their layout, duplicate names, symbolic links
 * and decoded size; V3ContentReader and parseV3Content turning VEOContent XML into objects, pieces
 * and metadata terms; and V3SignatureCheck telling why a signature fails. The helpers build every
 * input in memory: errorOf runs a callable and hands back the message of any V3Error it throws,
 * and contentWith wraps a fragment in a minimal content document. Refusals are checked only for a
 * phrase inside the message, so the wording around each phrase may change freely.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <string>

#include "engine/file_io.h"
#include "support/temp_dir.h"
#include "support/zip_entries.h"
#include "vers/v3_content.h"
#include "vers/v3_object.h"
#include "vers/v3_signature.h"
#include "vers/v3_verify.h"

namespace fs = std::filesystem;

namespace vel::vers {
namespace {

// Folder of sample objects, fixed at build time through the VEL_V3_DATA_DIR macro; the signature
// test reads two-records.veo.zip from it.
const fs::path kV3Data = VEL_V3_DATA_DIR;

// Only V3Error is caught, so any other exception fails the test outright. A call that throws
// nothing returns an empty string, which then fails every find below because each expected phrase
// is non-empty.
std::string errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const V3Error& e) {
        return e.what();
    }
    return {};
}

// The fragment lands inside the one depth-1 Record object, after its type and depth, so tests can
// add pieces or metadata packages without repeating the root, version and hash algorithm.
std::string contentWith(const std::string& inside) {
    return "<?xml version=\"1.0\"?><vers:VEOContent xmlns:vers=\"http://www.prov.vic.gov.au/VERS\">"
           "<vers:Version>3.0</vers:Version><vers:HashFunctionAlgorithm>SHA-256"
           "</vers:HashFunctionAlgorithm><vers:InformationObject><vers:InformationObjectType>Record"
           "</vers:InformationObjectType><vers:InformationObjectDepth>1"
           "</vers:InformationObjectDepth>" +
           inside + "</vers:InformationObject></vers:VEOContent>";
}

// Zips whose directory no V3 object may have are refused before anything is read.
TEST(V3ZipTest, RefusesHostileEntries) {
    test::TempDir dir;
    struct Case {
        const char* what;
        std::vector<test::ZipEntry> entries;
        std::string reason;
    };
    // The first entry fixes the object's folder: with a.veo/ first, b.veo/x is named as outside
    // "a.veo/". A top folder not named like an object is refused even when alone, and docs written
    // beside docs/x makes one name both a file and a folder.
    const std::vector<Case> cases = {
        {"an entry outside the folder",
         {{"a.veo/VEOContent.xml", "x"}, {"b.txt", "x"}},
         "lies outside the object's folder"},
        {"two top folders",
         {{"a.veo/VEOContent.xml", "x"}, {"b.veo/x", "x"}},
         "lies outside the object's folder \"a.veo/\""},
        {"a folder not named like an object", {{"a/VEOContent.xml", "x"}}, "lies outside"},
        {"a climbing name",
         {{"a.veo/VEOContent.xml", "x"}, {"a.veo/docs/../../x", "x"}},
         "has a \"..\" part"},
        {"a backslash",
         {{"a.veo/VEOContent.xml", "x"}, {"a.veo/docs\\x", "x"}},
         "holds a backslash"},
        {"an empty folder name",
         {{"a.veo/VEOContent.xml", "x"}, {"a.veo/docs//x", "x"}},
         "has an empty folder name"},
        {"a file that is also a folder",
         {{"a.veo/VEOContent.xml", "x"}, {"a.veo/docs", "x"}, {"a.veo/docs/x", "x"}},
         "is a file and the folder of"},
        {"an empty zip", {}, "empty zip"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case writes this same path afresh before opening it, so no case sees the previous
        // one's entries.
        const fs::path path = dir / "a.veo.zip";
        if (c.entries.empty()) {
            // libzip writes no file for an archive without entries: the end record alone.
            engine::writeWholeFile(path, std::string("PK\x05\x06", 4) + std::string(18, '\0'));
        } else {
            test::writeZipEntries(path, c.entries);
        }
        // Constructing the V3Zip is enough to throw; the refusal has to come from the constructor,
        // before any entry is read.
        const std::string why = errorOf([&] { V3Zip zip(path); });
        // Streaming why prints the real message whenever the expected phrase is missing.
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    }
}

TEST(V3ZipTest, RefusesDuplicateNamesLinksAndBombs) {
    test::TempDir dir;
    // Two entries of one name: written apart, then the second renamed in its raw bytes.
    const fs::path twice = dir / "twice.veo.zip";
    test::writeZipEntries(twice,
                          {{"a.veo/VEOContent.xml", "x"}, {"a.veo/f1", "1"}, {"a.veo/f2", "2"}});
    // The name occurs twice in the raw bytes, once in the local header and once in the central
    // directory. Index 7 is its final '2', so both copies become "a.veo/f1"; after each rewrite
    // find moves on, and the loop ends once none is left. Only names change, so the data and its
    // CRC stay as written.
    std::string raw = engine::readWholeFile(twice);
    for (std::size_t at = raw.find("a.veo/f2"); at != std::string::npos;
         at = raw.find("a.veo/f2")) {
        raw[at + 7] = '1';
    }
    engine::writeWholeFile(twice, raw);
    EXPECT_NE(errorOf([&] { V3Zip zip(twice); }).find("two of its entries have one name"),
              std::string::npos);

    const fs::path link = dir / "link.veo.zip";
    {
        int error = 0;
        zip_t* zip = zip_open(link.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        const std::string target = "/etc/passwd";
        // With freep set to 0, libzip does not take the buffer, so target has to live until
        // zip_close, which it does inside this block.
        zip_source_t* s = zip_source_buffer(zip, target.data(), target.size(), 0);
        const zip_int64_t i = zip_file_add(zip, "a.veo/l", s, 0);
        // Unix external attributes keep the file mode in their upper 16 bits, so shifting S_IFLNK
        // | 0777 left by 16 marks the entry as a symbolic link whose data is its target.
        zip_file_set_external_attributes(zip, static_cast<zip_uint64_t>(i), 0, ZIP_OPSYS_UNIX,
                                         static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
        ASSERT_EQ(zip_close(zip), 0);
    }
    EXPECT_NE(errorOf([&] { V3Zip zip(link); }).find("is a symbolic link"), std::string::npos);

    const fs::path bomb = dir / "bomb.veo.zip";
    // A mebibyte of zeros, 1048576 bytes, deflates to a tiny fraction of its size, which gives a
    // very high compression ratio.
    test::writeZipEntries(bomb, {{"a.veo/zeros", std::string(1 << 20, '\0')}});
    V3ZipLimits limits;
    limits.ratioFloor = 1024;
    limits.maxRatio = 100;
    EXPECT_NE(errorOf([&] { V3Zip zip(bomb, limits); }).find("a ratio only a zip bomb has"),
              std::string::npos);
    // Raising maxRatio lets the entry past the ratio check, so the 1000-byte maxTotalSize, far
    // below the 1048576 decoded bytes, refuses it instead.
    limits.maxRatio = 100000;
    limits.maxTotalSize = 1000;
    EXPECT_NE(errorOf([&] { V3Zip zip(bomb, limits); }).find("would decode to more than 1000"),
              std::string::npos);
}

// The document is fed in 4096-byte slices, so tags and text break across feed calls and the reader
// has to carry partial state from one call to the next.
TEST(V3ContentTest, ReadsALargeObjectAsItStreams) {
    std::string pieces;
    constexpr int kPieces = 100000;
    pieces.reserve(kPieces * 160);
    for (int i = 0; i < kPieces; ++i) {
        pieces += "<vers:InformationPiece><vers:Label>p" + std::to_string(i) +
                  "</vers:Label><vers:ContentFile><vers:PathName>f/" + std::to_string(i) +
                  "</vers:PathName><vers:HashValue>AAAA</vers:HashValue></vers:ContentFile>"
                  "</vers:InformationPiece>";
    }
    const std::string xml = contentWith(pieces);
    V3ContentReader reader;
    for (std::size_t at = 0; at < xml.size(); at += 4096) {
        // The last slice is whatever remains, which is why the length is the smaller of 4096 and
        // the bytes left.
        reader.feed(xml.data() + at, std::min<std::size_t>(4096, xml.size() - at));
    }
    const V3Content content = reader.finish();
    ASSERT_EQ(content.objects.size(), 1u);
    EXPECT_EQ(content.objects[0].depth, 1);
    ASSERT_EQ(content.objects[0].pieces.size(), static_cast<std::size_t>(kPieces));
    // contentFiles counts ContentFile elements, and there is one per piece here.
    EXPECT_EQ(content.contentFiles, static_cast<std::size_t>(kPieces));
    // The last piece was built with i = 99999, so its path confirms that no piece was lost or
    // reordered.
    EXPECT_EQ(content.objects[0].pieces.back().files[0].path, "f/99999");
}

TEST(V3ContentTest, RefusesWhatIsNoContentDocument) {
    // This package is valid up to the 1000 nested a elements, so the only fault is how deep they
    // go.
    std::string deep =
        "<vers:MetadataPackage><vers:MetadataSchemaIdentifier>s"
        "</vers:MetadataSchemaIdentifier><vers:MetadataSyntaxIdentifier>x"
        "</vers:MetadataSyntaxIdentifier>";
    for (int i = 0; i < 1000; ++i) {
        deep += "<a>";
    }
    for (int i = 0; i < 1000; ++i) {
        deep += "</a>";
    }
    deep += "</vers:MetadataPackage>";
    struct Case {
        const char* what;
        std::string xml;
        std::string reason;
    };
    // These cases cover an unqualified root outside the vers namespace, a piece left unclosed, a
    // depth of -1 that does not parse as a number, and a 70000-character path name over the length
    // limit.
    const std::vector<Case> cases = {
        {"deep nesting", contentWith(deep), "nests elements deeper than"},
        {"another root", "<VEOContent/>", "does not begin with a vers:VEOContent"},
        {"not well-formed", contentWith("<vers:InformationPiece>"), "not well-formed"},
        {"a depth that is no number",
         "<vers:VEOContent xmlns:vers=\"http://www.prov.vic.gov.au/VERS\"><vers:InformationObject>"
         "<vers:InformationObjectDepth>-1</vers:InformationObjectDepth></vers:InformationObject>"
         "</vers:VEOContent>",
         "which is no number"},
        {"a path name past the limit",
         contentWith("<vers:InformationPiece><vers:ContentFile><vers:PathName>" +
                     std::string(70000, 'a') +
                     "</vers:PathName></vers:ContentFile>"
                     "</vers:InformationPiece>"),
         "longer than"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string why = errorOf([&] { parseV3Content(c.xml); });
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    }
}

TEST(V3ContentTest, KeepsMetadataTermsAndNeverExpandsEntities) {
    // The schema " S " comes back trimmed. &amp; decodes to & and the title's surrounding spaces
    // are dropped. dcterms:subject holds an element rather than text, so it gives no term; the
    // inner element carries the text and becomes the second term.
    const V3Content content = parseV3Content(contentWith(
        "<vers:MetadataPackage><vers:MetadataSchemaIdentifier> S </vers:MetadataSchemaIdentifier>"
        "<vers:MetadataSyntaxIdentifier>X</vers:MetadataSyntaxIdentifier>"
        "<r xmlns:dcterms=\"http://purl.org/dc/terms/\"><d><dcterms:title> A &amp; B "
        "</dcterms:title><dcterms:subject><inner>no term</inner></dcterms:subject></d></r>"
        "</vers:MetadataPackage>"));
    const V3MetadataPackage& m = content.objects.at(0).packages.at(0);
    EXPECT_EQ(m.schema, "S");
    ASSERT_EQ(m.terms.size(), 2u);
    EXPECT_EQ(m.terms[0].ns, "http://purl.org/dc/terms/");
    EXPECT_EQ(m.terms[0].name, "title");
    EXPECT_EQ(m.terms[0].value, "A & B");
    EXPECT_EQ(m.terms[1].name, "inner");

    // Entity a is 10 characters, and each later letter is ten references to the one before: b is
    // 100 characters, c is 1000, and j is 10^10.
    std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE v [<!ENTITY a \"aaaaaaaaaa\">";
    for (char c = 'b'; c <= 'j'; ++c) {
        laughs += std::string("<!ENTITY ") + c + " \"";
        for (int i = 0; i < 10; ++i) {
            laughs += std::string("&") + static_cast<char>(c - 1) + ";";
        }
        laughs += "\">";
    }
    laughs +=
        "]><vers:VEOContent xmlns:vers=\"http://www.prov.vic.gov.au/VERS\"><vers:Version>&j;"
        "</vers:Version></vers:VEOContent>";
    // Either outcome passes: a refusal, or a parse that keeps the version short because &j; was
    // never expanded.
    try {
        const V3Content c = parseV3Content(laughs);
        EXPECT_LT(c.version.size(), 100u);
    } catch (const V3Error&) {
    }
}

TEST(V3SignatureTest, ASignatureOfTheWrongLengthSaysSo) {
    const auto entries = test::readZipEntries(kV3Data / "two-records.veo.zip");
    std::string text;
    for (const auto& e : entries) {
        if (e.name == "two-records.veo/VEOContentSignature1.xml") {
            text = e.data;
        }
    }
    const std::string content = [&] {
        for (const auto& e : entries) {
            if (e.name == "two-records.veo/VEOContent.xml") {
                return e.data;
            }
        }
        return std::string();
    }();
    V3SignatureBlock block = parseV3Signature(text);
    {
        // The untouched block has to verify against the content file's bytes; this proves the
        // sample and the check agree before the block is damaged.
        V3SignatureCheck check(block);
        check.update(content.data(), content.size());
        EXPECT_TRUE(check.finish().valid);
    }
    // Four characters of the encoded text carry three bytes, so the 128-byte signature shrinks to
    // 125 and the check reports both lengths.
    block.signatureText = block.signatureText.substr(4);
    V3SignatureCheck check(block);
    check.update(content.data(), content.size());
    const auto outcome = check.finish();
    EXPECT_FALSE(outcome.valid);
    EXPECT_EQ(outcome.problem,
              "the signature is 125 bytes long; the signer's key makes signatures of 128");

    block.algorithm = "MD5withRSA";
    // An algorithm outside the accepted list is reported by finish even though no content was ever
    // passed to update.
    EXPECT_NE(V3SignatureCheck(block).finish().problem.find("is not one of"), std::string::npos);
}

}  // namespace
}  // namespace vel::vers
