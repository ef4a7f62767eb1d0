#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <set>

#include "engine/file_io.h"
#include "support/temp_dir.h"
#include "vers/dtd_validation.h"

namespace fs = std::filesystem;

namespace vel::vers {
namespace {

const fs::path kData = VEL_VERS_DATA_DIR;
const fs::path kDtd = fs::path(VEL_SOURCE_DATA_DIR) / "vers2.dtd";

TEST(DtdValidation, TheFixturesAreValidAgainstThePublishedDtd) {
    for (const char* name : {"1D-2E.veo", "fileVEO.veo"}) {
        const ValidationResult result = validateWithDtd(kData / name, kDtd);
        EXPECT_TRUE(result.valid) << name << ": "
                                  << (result.errors.empty() ? "" : result.errors[0].message);
    }
}

// Taking out one required element makes the object invalid, with the line where the validator
// found the fault: the line where the start tag of the element whose content is now wrong
// ends.
TEST(DtdValidation, AMissingElementFailsWithItsLine) {
    const test::TempDir dir;
    std::string veo = engine::readWholeFile(kData / "fileVEO.veo");
    const std::string removed = "<vers:Version>2.0</vers:Version>";
    veo.erase(veo.find(removed), removed.size());
    const ValidationResult result = validateWithDtd(dir.write("cut.veo", veo), kDtd);
    EXPECT_FALSE(result.valid);
    ASSERT_FALSE(result.errors.empty());
    EXPECT_EQ(result.errors[0].line, 5) << result.errors[0].message;
    EXPECT_NE(result.errors[0].message.find("Misplaced vers:SignatureBlock"), std::string::npos)
        << result.errors[0].message;
}

TEST(DtdValidation, WithoutADtdGivenTheDocumentsOwnDoctypeIsUsed) {
    const test::TempDir dir;
    const std::string dtd = "<!DOCTYPE a [<!ELEMENT a (b)><!ELEMENT b EMPTY>]>\n";
    EXPECT_TRUE(validateWithDtd(dir.write("ok.xml", dtd + "<a><b/></a>"), std::nullopt).valid);
    const ValidationResult bad =
        validateWithDtd(dir.write("bad.xml", dtd + "<a>\n<c/></a>"), std::nullopt);
    EXPECT_FALSE(bad.valid);
    ASSERT_FALSE(bad.errors.empty());
    // Listed in line order: the content of <a> (line 2), then the undeclared <c> (line 3).
    EXPECT_EQ(bad.errors.back().line, 3);
    const ValidationResult broken =
        validateWithDtd(dir.write("broken.xml", dtd + "<a>\n<b></a>"), std::nullopt);
    EXPECT_FALSE(broken.valid);
    ASSERT_FALSE(broken.errors.empty());
    EXPECT_EQ(broken.errors[0].line, 3);
    EXPECT_GT(broken.errors[0].column, 0);
}

// A document without DOCTYPE is checked against the DTD given, on the lines of the file.
TEST(DtdValidation, AGivenDtdStandsInForAMissingDoctype) {
    const test::TempDir dir;
    const fs::path dtd = dir.write("x.dtd", "<!ELEMENT a (b)><!ELEMENT b EMPTY>");
    EXPECT_TRUE(
        validateWithDtd(dir.write("ok.xml", "<?xml version=\"1.0\"?>\n<a><b/></a>"), dtd).valid);
    const ValidationResult bad =
        validateWithDtd(dir.write("bad.xml", "<?xml version=\"1.0\"?>\n<a>\n<b/><b/>\n</a>"), dtd);
    EXPECT_FALSE(bad.valid);
    ASSERT_FALSE(bad.errors.empty());
    EXPECT_EQ(bad.errors[0].line, 2);
}

// Entities that expand without end, and nesting, for the cases below.
std::string laughs(const std::string& use) {
    std::string doctype =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE a [\n<!ELEMENT a (#PCDATA)>\n"
        "<!ATTLIST a v CDATA #IMPLIED>\n<!ENTITY l0 \"lol\">\n";
    for (int i = 1; i <= 9; ++i) {
        doctype += "<!ENTITY l" + std::to_string(i) + " \"";
        for (int j = 0; j < 10; ++j) {
            doctype += "&l" + std::to_string(i - 1) + ";";
        }
        doctype += "\">\n";
    }
    return doctype + "]>\n" + use + "\n";
}

std::string repeated(const std::string& text, std::size_t times) {
    std::string out;
    out.reserve(text.size() * times);
    for (std::size_t i = 0; i < times; ++i) {
        out += text;
    }
    return out;
}

struct HostileCase {
    const char* name;
    std::string document;  // "@" stands for the test's folder
    bool checked;          // false: refused as "could not check"
    const char* reason;    // in the reason when refused
};

// Only the one DTD is ever read, nothing waits on a pipe or device, and expansion is bounded:
// each of these ends at once, and the ones that could not be checked say why.
TEST(DtdValidation, HostileDocumentsAreRefusedWithTheReason) {
    const test::TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    dir.write("evil.dtd", "<!ELEMENT a (#PCDATA)><!ENTITY % p SYSTEM \"/etc/passwd\"> %p;");
    const std::string a = "<?xml version=\"1.0\"?>\n<!DOCTYPE a ";
    const HostileCase cases[] = {
        {"entities expanding in text", laughs("<a>&l9;</a>"), false, "entity expansion"},
        {"entities expanding in an attribute", laughs("<a v=\"&l9;\"/>"), false,
         "entity expansion"},
        {"references beyond the bound",
         a + "[<!ELEMENT a (#PCDATA)><!ENTITY x \"x\">]>\n<a>" + repeated("&x;", 150000) + "</a>",
         false, "entity references"},
        {"external entity to a file",
         a + "[<!ELEMENT a (#PCDATA)><!ENTITY x SYSTEM \"/etc/passwd\">]>\n<a>&x;</a>", false,
         "/etc/passwd"},
        {"external parameter entity to a device",
         a + "[<!ENTITY % x SYSTEM \"/dev/zero\"> %x;]>\n<a/>", false, "/dev/zero"},
        {"external entity to a pipe",
         a + "[<!ELEMENT a (#PCDATA)><!ENTITY x SYSTEM \"@/pipe\">]>\n<a>&x;</a>", false, "pipe"},
        {"DTD that is a device", a + "SYSTEM \"/dev/zero\">\n<a/>", false, "not a regular file"},
        {"DTD that is a pipe", a + "SYSTEM \"pipe\">\n<a/>", false, "not a regular file"},
        {"DTD on the network", a + "SYSTEM \"http://example.com/a.dtd\">\n<a/>", false,
         "not a local file"},
        {"parameter entity inside the DTD", a + "SYSTEM \"evil.dtd\">\n<a/>", false, "/etc/passwd"},
        {"nested beyond any document",
         a + "[<!ELEMENT a (a?)>]>\n" + repeated("<a>", 100000) + repeated("</a>", 100000), true,
         ""},
        {"cut off", a + "[<!ELEMENT a (b)><!ELEMENT b (#PCDATA)>]>\n<a><b>text", true, ""},
    };
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = c.document;
        for (std::size_t at; (at = text.find("\"@/")) != std::string::npos;) {
            text.replace(at + 1, 1, dir.path().string());
        }
        const ValidationResult result = validateWithDtd(dir.write("doc.xml", text), std::nullopt);
        EXPECT_FALSE(result.valid);
        EXPECT_EQ(result.checked, c.checked) << result.reason;
        if (c.checked) {
            EXPECT_GT(result.errorCount, 0u);
        } else {
            EXPECT_NE(result.reason.find(c.reason), std::string::npos) << result.reason;
        }
    }
}

// The document and a DTD given are opened without blocking and must be regular files; the
// reason is the system's.
TEST(DtdValidation, FilesThatAreNotRegularAreNamedNotWaitedOn) {
    const test::TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    const fs::path doc = dir.write("doc.xml", "<a/>");
    const fs::path dtd = dir.write("a.dtd", "<!ELEMENT a EMPTY>");
    const struct {
        fs::path document;
        std::optional<fs::path> dtd;
        const char* reason;
    } cases[] = {
        {dir / "pipe", dtd, "not a regular file"},
        {"/dev/zero", std::nullopt, "not a regular file"},
        {dir / "missing.xml", dtd, "No such file or directory"},
        {dir.path(), dtd, "Is a directory"},
        {doc, dir / "pipe", "not a regular file"},
        {doc, fs::path("/dev/zero"), "not a regular file"},
        {doc, dir / "missing.dtd", "No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.document.string() + " " + (c.dtd ? c.dtd->string() : ""));
        const ValidationResult result = validateWithDtd(c.document, c.dtd);
        EXPECT_FALSE(result.valid);
        EXPECT_FALSE(result.checked);
        EXPECT_NE(result.reason.find(c.reason), std::string::npos) << result.reason;
    }
    EXPECT_TRUE(validateWithDtd(doc, dtd).valid);
    EXPECT_EQ(unreadableReason(dir / "pipe"), "not a regular file");
    EXPECT_EQ(unreadableReason(doc), std::nullopt);
}

// Text is checked and dropped as it streams: one text far beyond what libxml2 keeps in a node
// without its "huge" switch (which would also lift its bounds on entities) is valid, and a
// data element holding markup or an element left empty is still caught.
TEST(DtdValidation, LongTextStreamsAndIsStillChecked) {
    const test::TempDir dir;
    const std::string doctype =
        "<!DOCTYPE p [<!ELEMENT p (d+)><!ELEMENT d (#PCDATA)><!ELEMENT e EMPTY>]>\n";
    const fs::path big = dir / "big.xml";
    {
        std::ofstream out(big, std::ios::binary);
        out << doctype << "<p><d>";
        const std::string line = std::string(72, 'Q') + "\r\n";
        for (int i = 0; i < (24 << 20) / 74; ++i) {
            out << line;
        }
        out << "</d></p>\n";
    }
    const ValidationResult result = validateWithDtd(big, std::nullopt);
    EXPECT_TRUE(result.valid) << (result.errors.empty() ? result.reason : result.errors[0].message);
    EXPECT_FALSE(
        validateWithDtd(dir.write("markup.xml", doctype + "<p><d>x<e/></d></p>"), std::nullopt)
            .valid);
    EXPECT_FALSE(
        validateWithDtd(dir.write("empty.xml", doctype + "<p>text</p>"), std::nullopt).valid);
}

// One fault is one error, however many checks of libxml2 meet it; required attributes are
// still checked though elements are dropped at their end.
TEST(DtdValidation, EachProblemIsReportedOnce) {
    const test::TempDir dir;
    const std::string doctype =
        "<!DOCTYPE a [<!ELEMENT a (b+)><!ELEMENT b EMPTY><!ATTLIST b id CDATA #REQUIRED>]>\n";
    const struct {
        const char* document;
        const char* message;
    } cases[] = {
        {"<a></a>", "Element a content does not follow the DTD"},
        {"<a><b/></a>", "Element b does not carry attribute id"},
        {"<a><b id=\"1\"><c/></b></a>", "No declaration for element c"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.document);
        const ValidationResult result =
            validateWithDtd(dir.write("doc.xml", doctype + c.document), std::nullopt);
        EXPECT_FALSE(result.valid);
        EXPECT_TRUE(result.checked);
        ASSERT_FALSE(result.errors.empty());
        EXPECT_EQ(result.errors[0].message.rfind(c.message, 0), 0u) << result.errors[0].message;
        std::set<std::string> seen;
        for (const ValidationError& e : result.errors) {
            EXPECT_TRUE(seen.insert(std::to_string(e.line) + e.message).second) << e.message;
        }
    }
    EXPECT_TRUE(validateWithDtd(dir.write("ok.xml", doctype + "<a><b id=\"1\"/><b id=\"2\"/></a>"),
                                std::nullopt)
                    .valid);
}

// A reference to an ID that no element defines is found only at the end of the document, yet it
// is listed, at its own line, before a later fault.
TEST(DtdValidation, ErrorsAreListedInLineOrder) {
    const test::TempDir dir;
    const std::string document =
        "<!DOCTYPE a [<!ELEMENT a (b|c)*><!ELEMENT b EMPTY><!ELEMENT c EMPTY>\n"
        "<!ATTLIST b ref IDREF #REQUIRED><!ATTLIST c id ID #REQUIRED>]>\n"
        "<a>\n"
        "<b ref=\"missing\"/>\n"
        "<c id=\"x\"/>\n"
        "<d/>\n"
        "</a>\n";
    const ValidationResult result = validateWithDtd(dir.write("doc.xml", document), std::nullopt);
    ASSERT_GE(result.errors.size(), 2u);
    for (std::size_t i = 1; i < result.errors.size(); ++i) {
        EXPECT_LE(result.errors[i - 1].line, result.errors[i].line)
            << result.errors[i - 1].message << " / " << result.errors[i].message;
    }
    const auto at = [&](const char* text) {
        return std::find_if(
            result.errors.begin(), result.errors.end(),
            [&](const ValidationError& e) { return e.message.find(text) != std::string::npos; });
    };
    ASSERT_NE(at("missing"), result.errors.end());
    ASSERT_NE(at("element d"), result.errors.end());
    EXPECT_LT(at("missing"), at("element d"));
}

// Validates `doc` with 6 MiB of address space above what the process holds, and ends the
// process: 0 when the result was "out of memory", 2 when valid, 3 when invalid.
void validateWithLittleRoom(const fs::path& doc) {
    std::ifstream statm("/proc/self/statm");
    unsigned long pages = 0;
    statm >> pages;
    const rlim_t room = static_cast<rlim_t>(pages) * ::sysconf(_SC_PAGESIZE) + (6 << 20);
    const rlimit limit{room, room};
    ::setrlimit(RLIMIT_AS, &limit);
    const ValidationResult result = validateWithDtd(doc, std::nullopt);
    std::_Exit(!result.checked && result.reason == "out of memory" ? 0 : result.valid ? 2 : 3);
}

// Memory running out is "could not check", never "invalid": the process is given little room
// above what it holds, and a long attribute value (which libxml2 does hold) takes more.
TEST(DtdValidationDeathTest, RunningOutOfMemoryIsNotInvalid) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const test::TempDir dir;
    const fs::path doc = dir.write(
        "doc.xml", "<!DOCTYPE a [<!ELEMENT a EMPTY><!ATTLIST a v CDATA #IMPLIED>]>\n<a v=\"" +
                       std::string(9 << 20, 'v') + "\"/>");
    EXPECT_EXIT(validateWithLittleRoom(doc), ::testing::ExitedWithCode(0), "");
}

// What build and batch write for a package without metadata is valid against the native DTD
// as validation takes it, and the editor's stricter text is unchanged otherwise.
TEST(DtdValidation, TheNativeDtdAcceptsEmptyMetadata) {
    const std::string editor =
        "<!ELEMENT velmoraPackage (PackageMetadata, DocumentEncoding*)>\r\n"
        "<!ELEMENT PackageMetadata (meta+)>\r\n<!ELEMENT DocumentMetadata (meta+)>\r\n"
        "<!ELEMENT DocumentEncoding (DocumentMetadata?, EncodingMetadata, DocumentData)>\r\n"
        "<!ELEMENT meta EMPTY>\r\n<!ATTLIST meta name CDATA #REQUIRED>\r\n"
        "<!ATTLIST meta content CDATA #REQUIRED>\r\n"
        "<!ELEMENT EncodingMetadata (FileIdentifier)>\r\n<!ELEMENT FileIdentifier (#PCDATA)>\r\n"
        "<!ELEMENT DocumentData (#PCDATA)>\r\n";
    const std::string dtd = nativeValidationDtd(editor);
    EXPECT_NE(dtd.find("<!ELEMENT PackageMetadata (meta*)>"), std::string::npos);
    EXPECT_NE(dtd.find("<!ELEMENT DocumentMetadata (meta*)>"), std::string::npos);
    EXPECT_EQ(dtd.size(), editor.size());
    const test::TempDir dir;
    const struct {
        const char* document;
        bool valid;
    } cases[] = {
        {"<velmoraPackage><PackageMetadata></PackageMetadata></velmoraPackage>", true},
        {"<velmoraPackage><PackageMetadata/><DocumentEncoding><DocumentMetadata/>"
         "<EncodingMetadata><FileIdentifier>a</FileIdentifier></EncodingMetadata>"
         "<DocumentData>aGVsbG8K\r\n</DocumentData></DocumentEncoding></velmoraPackage>",
         true},
        {"<velmoraPackage><PackageMetadata><meta name=\"a\" content=\"b\"/></PackageMetadata>"
         "</velmoraPackage>",
         true},
        {"<velmoraPackage><PackageMetadata><meta name=\"a\"/></PackageMetadata>"
         "</velmoraPackage>",
         false},
        {"<velmoraPackage><DocumentEncoding/></velmoraPackage>", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.document);
        const ValidationResult result = validateWithDtdText(
            dir.write("p.xmlp", std::string("<?xml version=\"1.0\" ?>\r\n") + c.document), dtd);
        EXPECT_EQ(result.valid, c.valid)
            << (result.errors.empty() ? result.reason : result.errors[0].message);
    }
}

}  // namespace
}  // namespace vel::vers
