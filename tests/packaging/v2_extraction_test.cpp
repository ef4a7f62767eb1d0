/*
 * Checks that extractV2Object writes the documents of a VERS object into a destination folder and
 * reports how many it extracted and how many failed. One test compares a fixture's output byte for
 * byte with reference copies. The others write kRevised to disk, an object whose revised record
 * points back at data held in its original, and use it to check pointer entries, refused names,
 * wanted names, a truncated object and an early stop.
 */
#include <gtest/gtest.h>

#include "engine/file_io.h"
#include "packaging/v2_extraction.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace vel::packaging {
namespace {

// Folder given by the VEL_VERS_DATA_DIR macro; it holds 1D-2E.veo and the two documents the first
// test expects from it.
const fs::path kVersData = VEL_VERS_DATA_DIR;

// Builds one vers:Encoding element around data, with the identifier set between CRLF breaks. The
// caller passes the whole opening DocumentData tag so it can carry attributes such as
// vers:forContentsSeeElement, or line breaks of its own.
std::string encoding(const std::string& identifier, const std::string& dataTag,
                     const std::string& data) {
    return "<vers:Encoding><vers:EncodingMetadata><vers:SourceFileIdentifier>\r\n" + identifier +
           "\r\n</vers:SourceFileIdentifier></vers:EncodingMetadata>" + dataTag + data +
           "</vers:DocumentData></vers:Encoding>";
}

// A revision that adds notes.txt, keeps report.pdf by pointing at the original's data, and
// carries a document whose name would climb out of the destination.
const std::string kRevised =
    "<?xml version=\"1.0\"?>\n<vers:VERSEncapsulatedObject><vers:Version>2.0</vers:Version>"
    "<vers:SignedObject><vers:ObjectContent><vers:ModifiedVEO><vers:RevisedVEO>"
    "<vers:SignedObject><vers:ObjectContent><vers:Record><vers:Document>" +
    encoding("D:/new/notes.txt", "<vers:DocumentData vers:id=\"N\">\r\n", "aGVs\r\nbG8=\r\n") +
    encoding("C:\\old\\report.pdf",
             "<vers:DocumentData vers:id=\"P\"\r\n  vers:forContentsSeeElement=\"R1\">", "") +
    encoding("C:\\x\\..", "<vers:DocumentData vers:id=\"U\">", "eHg=") +
    "</vers:Document></vers:Record></vers:ObjectContent></vers:SignedObject></vers:RevisedVEO>"
    "<vers:OriginalVEO><vers:Version>2.0</vers:Version><vers:SignedObject><vers:ObjectContent>"
    "<vers:Record><vers:Document>" +
    encoding("C:\\old\\report.pdf", "<vers:DocumentData vers:id=\"R1\">", "  YWJj  ") +
    "</vers:Document></vers:Record></vers:ObjectContent></vers:SignedObject></vers:OriginalVEO>"
    "</vers:ModifiedVEO></vers:ObjectContent></vers:SignedObject></vers:VERSEncapsulatedObject>";

TEST(V2Extraction, GivesBackTheFixtureDocumentsByteForByte) {
    const test::TempDir dir;
    engine::StringListLog log;
    // An empty list of wanted names extracts every document, as the counts below show.
    const V2ExtractSummary summary = extractV2Object(kVersData / "1D-2E.veo", dir / "out", {}, log);
    EXPECT_EQ(summary.extracted, 2u);
    EXPECT_EQ(summary.failed, 0u);
    for (const char* name : {"S-39-6-Nov.docx", "S-39-6-Nov.pdf"}) {
        EXPECT_EQ(engine::readWholeFile(dir / "out" / name),
                  engine::readWholeFile(kVersData / name))
            << name;
    }
    // Exactly two entries, so nothing besides the documents is left in out.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator()), 2);
}

TEST(V2Extraction, PointerEntriesGetTheOriginalsDataAndUnsafeNamesAreRefused) {
    const test::TempDir dir;
    const fs::path object = dir.write("revised.veo", kRevised);
    engine::StringListLog log;
    const V2ExtractSummary summary = extractV2Object(object, dir / "out", {}, log);
    // Three are written: notes.txt and the two report.pdf documents. The document named C:\x\.. is
    // the one failure.
    EXPECT_EQ(summary.extracted, 3u);
    EXPECT_EQ(summary.failed, 1u);
    EXPECT_EQ(engine::readWholeFile(dir / "out" / "notes.txt"), "hello");
    EXPECT_EQ(engine::readWholeFile(dir / "out" / "report.pdf"), "abc");
    // Both report.pdf documents give the same data, so one of them is written with a -revision1
    // suffix before the extension instead of overwriting the other.
    EXPECT_EQ(engine::readWholeFile(dir / "out" / "report-revision1.pdf"), "abc");
    EXPECT_FALSE(fs::exists(dir / "xx"));
    // The same place as above, reached through out/.., so neither spelling of the path is missed.
    EXPECT_FALSE(fs::exists(dir / "out" / ".." / "xx"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator()), 3)
        << "no scratch file is left";
    bool refused = false;
    for (const std::string& line : log.lines()) {
        // find(...) == 0 holds only when the line begins with the marker.
        refused = refused || line.find("*** Extraction refused.") == 0;
    }
    EXPECT_TRUE(refused);
}

TEST(V2Extraction, WantedNamesAndFailures) {
    const test::TempDir dir;
    const fs::path object = dir.write("revised.veo", kRevised);
    engine::StringListLog log;
    V2ExtractSummary summary =
        extractV2Object(object, dir / "one", {"notes.txt", "absent.doc"}, log);
    EXPECT_EQ(summary.extracted, 1u);
    EXPECT_EQ(summary.failed, 1u);
    EXPECT_TRUE(fs::exists(dir / "one" / "notes.txt"));
    EXPECT_FALSE(fs::exists(dir / "one" / "report.pdf"));

    // A cut-off object writes nothing that looks complete.
    const fs::path cut = dir.write("cut.veo", kRevised.substr(0, kRevised.size() - 200));
    // Dropping the last 200 characters cuts off the closing tags, so the object ends early.
    summary = extractV2Object(cut, dir / "cut", {}, log);
    EXPECT_EQ(summary.extracted, 0u);
    EXPECT_GT(summary.failed, 0u);
    EXPECT_TRUE(!fs::exists(dir / "cut") || fs::is_empty(dir / "cut"));

    // Ctrl-C before the first document.
    summary = extractV2Object(object, dir / "stopped", {}, log, [] { return true; });
    EXPECT_TRUE(summary.stopped);
    EXPECT_TRUE(!fs::exists(dir / "stopped") || fs::is_empty(dir / "stopped"));
}

}  // namespace
}  // namespace vel::packaging
