/*
 * Tests the V3 writing side: ZipWriter's archives read back by libzip, including Zip64 records;
 * v3ContentXml mapping metadata names to dcterms or own: elements and refusing text that XML
 * cannot carry; writeV3Object refusing bad piece path names before any file exists; and
 * V3SigningKey::load refusing key files that cannot sign. Keys are made for each test inside a
 * TempDir.
 */
#include <gtest/gtest.h>

#include <zip.h>

#include <pugixml.hpp>

#include "engine/errors.h"
#include "engine/file_io.h"
#include "support/temp_dir.h"
#include "support/throwaway_key.h"
#include "vers/v3_writer.h"
#include "vers/v3_zip_writer.h"

namespace fs = std::filesystem;

namespace vel::vers {
namespace {

// More entries than a plain end record can count, and one of unknown size, read back by an
// unzip of its own.
TEST(ZipWriterTest, ManyEntriesAndUnknownSizesTakeZip64Records) {
    test::TempDir dir;
    // 70000 is more than the 65535 that the 16-bit count in a plain end record can hold.
    constexpr int kEntries = 70000;
    {
        engine::OutputFile out(dir / "many.zip");
        ZipWriter zip(out);
        for (int i = 0; i < kEntries; ++i) {
            zip.addEntry("f/" + std::to_string(i), std::to_string(i * 7));
        }
        // With no size known up front, the size and CRC can only follow the data, which arrives
        // here in two writes totalling 6 bytes.
        zip.beginEntry("f/unknown", std::nullopt);
        zip.write("abc", 3);
        zip.write("def", 3);
        zip.endEntry();
        zip.finish();
        out.close();
    }
    int error = 0;
    // ZIP_CHECKCONS makes libzip check that the archive's records agree with each other as it
    // opens.
    zip_t* archive = zip_open((dir / "many.zip").c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    ASSERT_NE(archive, nullptr) << error;
    EXPECT_EQ(zip_get_num_entries(archive, 0), kEntries + 1);
    // The checked indices are the first entry, index 65535, the last counted entry, and the
    // unknown-size entry at index 70000.
    for (const zip_uint64_t i : {zip_uint64_t{0}, zip_uint64_t{65535}, zip_uint64_t{kEntries - 1},
                                 zip_uint64_t{kEntries}}) {
        zip_stat_t st;
        ASSERT_EQ(zip_stat_index(archive, i, 0, &st), 0);
        std::string data(static_cast<std::size_t>(st.size), '\0');
        zip_file_t* file = zip_fopen_index(archive, i, 0);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(zip_fread(file, data.data(), data.size()), static_cast<zip_int64_t>(st.size));
        zip_fclose(file);  // a CRC that does not match fails the read above
        // For example, entry 65535 must hold "458745", which is 65535 * 7.
        EXPECT_EQ(data, i == kEntries ? "abcdef" : std::to_string(i * 7)) << st.name;
    }
    zip_close(archive);
}

// Fails the test if the XML does not parse, then returns the text of the named child of the first
// rdf:Description.
std::string descriptionOf(const std::string& xml, const char* element) {
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_string(xml.c_str())) << xml;
    return doc.select_node("//rdf:Description").node().child_value(element);
}

TEST(V3ContentTest, MetadataNamesBecomeTermsAndNoneIsLost) {
    struct Case {
        const char* name;
        const char* element;
    };
    // Four Dublin Core names match regardless of case and surrounding spaces. Other names go under
    // own:, where each character not allowed in an XML name becomes _xHH_ for each of its UTF-8
    // bytes, and a name starting with a digit gets a leading underscore.
    const Case cases[] = {
        {"Title", "dcterms:title"},
        {" subject ", "dcterms:subject"},
        {"DESCRIPTION", "dcterms:description"},
        {"Publisher", "dcterms:publisher"},
        {"Project Code", "own:Project_x20_Code"},
        {"2nd", "own:_2nd"},
        {"a:b", "own:a_x3A_b"},
        {"ünï", "own:_xC3__xBC_n_xC3__xAF_"},
    };
    for (const Case& c : cases) {
        V3ObjectSpec spec;
        // The value carries <, &, > and quotes, so it comes back unchanged only if the writer
        // escapes each of them.
        spec.metadata = {{c.name, "v <&> \"q\""}};
        EXPECT_EQ(descriptionOf(v3ContentXml(spec, {}), c.element), "v <&> \"q\"") << c.name;
    }
    V3ObjectSpec identified;
    // An Identifier becomes the rdf:about attribute rather than an element.
    identified.metadata = {{"Identifier", "http://example.org/r/1"}};
    EXPECT_NE(v3ContentXml(identified, {}).find("rdf:about=\"http://example.org/r/1\""),
              std::string::npos);
}

TEST(V3ContentTest, TextThatXmlCannotHoldIsRefused) {
    // These values hold a control character, bytes that are not UTF-8, and a multi-byte sequence
    // cut short.
    for (const std::string& value :
         {std::string("a\x01z"), std::string("\xff\xfe"), std::string("cut \xc3")}) {
        V3ObjectSpec spec;
        spec.metadata = {{"Title", value}};
        EXPECT_THROW(v3ContentXml(spec, {}), engine::VelError);
    }
}

// A path name that would leave the object's folder, clash with its own files or with another
// piece stops the write before any file is made.
TEST(V3WriterTest, BadPathNamesAreRefusedBeforeWriting) {
    test::TempDir dir;
    test::writeThrowawayKey(dir / "k.p12", "pw", "Signer", 1024);
    std::vector<V3SigningKey> keys;
    keys.push_back(V3SigningKey::load(dir / "k.p12", "pw"));
    // The cases cover climbing, absolute, empty, backslash and dot segments, the object's own file
    // names, a folder, an empty name, a duplicate within one object, and a control character.
    const std::vector<std::vector<std::string>> cases = {
        {"../up.txt"},      {"/abs.txt"},      {"a//b.txt"}, {"a\\b.txt"}, {"./a.txt"},
        {"VEOContent.xml"}, {"veoreadme.txt"}, {"dir/"},     {""},         {"same.txt", "same.txt"},
        {"bad\x01.txt"},
    };
    for (const auto& names : cases) {
        V3ObjectSpec spec;
        spec.keys = &keys;
        spec.metadata = {{"Title", "t"}, {"Creator", "c"}, {"Date", "2026"}};
        for (const std::string& name : names) {
            spec.pieces.push_back(
                {"label", name, 1, {}, [](V3ContentSink& sink) { sink.write("x", 1); }});
        }
        EXPECT_THROW(writeV3Object(dir / "o.veo.zip", spec), engine::VelError) << names[0];
        EXPECT_FALSE(fs::exists(dir / "o.veo.zip"));
    }
    // Only k.p12 is left in the folder, so no refused write left a partial or temporary file
    // behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(V3WriterTest, KeyFilesThatCannotSign) {
    test::TempDir dir;
    test::writeThrowawayKey(dir / "k.p12", "right", "Signer", 1024);
    dir.write("junk.p12", "not a key at all");
    // Load has to refuse a wrong password, bytes that are no key, a missing file, and a directory.
    EXPECT_THROW(V3SigningKey::load(dir / "k.p12", "wrong"), engine::VelError);
    EXPECT_THROW(V3SigningKey::load(dir / "junk.p12", ""), engine::VelError);
    EXPECT_THROW(V3SigningKey::load(dir / "none.p12", ""), engine::VelError);
    EXPECT_THROW(V3SigningKey::load(dir.path(), ""), engine::VelError);
    const V3SigningKey key = V3SigningKey::load(dir / "k.p12", "right");
    EXPECT_EQ(key.signer(), "CN=Signer,O=Velmora tests");
    EXPECT_EQ(key.certificates().size(), 1u);
}

}  // namespace
}  // namespace vel::vers
