/*
 * Tests the streaming reader for VERS V2 encapsulated objects, which takes a fixture either by
 * path through readV2File or as text pulled through a ByteSource function, so results can be
 * compared across read sizes. Decoded document bytes go to a DocumentSink; Collect files them
 * under the index given by the most recent begin call. The cases cover listing documents and
 * revisions, signature checks after tampering, pointer entries into an earlier revision, telling
 * V2 objects from other files, and refusing cut, oversized or damaged input, either with VersError
 * or with a problem on one document.
 */
#include <gtest/gtest.h>

#include <map>

#include "engine/file_io.h"
#include "vers/v2_reader.h"

namespace fs = std::filesystem;

namespace vel::vers {
namespace {

const fs::path kData = VEL_VERS_DATA_DIR;

std::string fixture(const std::string& name) {
    return engine::readWholeFile(kData / name);
}

// Each call copies the smallest of the caller's buffer size, the chunk and the bytes left, then
// advances the cursor; a return of 0 marks the end of the text. For example, with 10 bytes of
// text, a chunk of 7 and a buffer of 4096, the calls return 7, then 3, then 0. The text is
// captured by reference, so it must outlive the source.
ByteSource memorySource(const std::string& text, std::size_t chunk = 1 << 20) {
    // The cursor sits in a shared_ptr, so every copy of the returned function reads from one
    // shared position instead of each starting again at zero.
    auto pos = std::make_shared<std::size_t>(0);
    return [&text, pos, chunk](char* data, std::size_t size) {
        // The subtraction cannot wrap, because the cursor only ever grows by an amount no larger
        // than what is left.
        const std::size_t n = std::min({size, chunk, text.size() - *pos});
        std::copy_n(text.data() + *pos, n, data);
        *pos += n;
        return n;
    };
}

// Writes between two begin calls belong to the document whose index the first of them gave; the
// map creates an empty string on the first write to an index.
class Collect : public DocumentSink {
  public:
    void begin(std::size_t index, const V2Document&) override { current = index; }
    void write(const unsigned char* data, std::size_t size) override {
        bytes[current].append(reinterpret_cast<const char*>(data), size);
    }
    void end(std::size_t) override {}
    std::size_t current = 0;
    std::map<std::size_t, std::string> bytes;
};

// The sizes are those of the decoded bytes, so they must equal the sizes of the source files kept
// beside the fixture.
TEST(V2Reader, ListsTheDocumentsOfARecordUnderTheirSourceNames) {
    const V2Object object = readV2File(kData / "1D-2E.veo");
    EXPECT_EQ(object.objectType, "Record");
    EXPECT_EQ(object.version, "2.0");
    ASSERT_EQ(object.documents.size(), 2u);
    EXPECT_EQ(object.documents[0].name, "S-39-6-Nov.docx");
    EXPECT_EQ(object.documents[1].name, "S-39-6-Nov.pdf");
    EXPECT_EQ(object.documents[0].size, fs::file_size(kData / "S-39-6-Nov.docx"));
    EXPECT_EQ(object.documents[1].size, fs::file_size(kData / "S-39-6-Nov.pdf"));
    EXPECT_EQ(object.documents[0].id, "Revision-1-Document-1-Encoding-1-DocumentData");
    EXPECT_EQ(object.documents[0].revision, 1);
}

TEST(V2Reader, DecodesEachDocumentByteForByteWhateverTheReadSize) {
    const std::string veo = fixture("1D-2E.veo");
    // One MiB takes the whole fixture in a single read, while 4093 and 7 are not multiples of 4,
    // so reads end inside Base64 groups and inside tags.
    for (const std::size_t chunk : {std::size_t{1} << 20, std::size_t{4093}, std::size_t{7}}) {
        Collect sink;
        ReadOptions options;
        options.sink = &sink;
        // Only the sink's output is checked here; the returned object is discarded.
        readV2(memorySource(veo, chunk), options);
        // operator[] inserts an empty string if no bytes ever arrived for an index, so a missing
        // document shows up as a mismatch, not as a crash.
        EXPECT_EQ(sink.bytes[0], fixture("S-39-6-Nov.docx")) << chunk;
        EXPECT_EQ(sink.bytes[1], fixture("S-39-6-Nov.pdf")) << chunk;
    }
}

TEST(V2Reader, AFileObjectHasNoDocuments) {
    const V2Object object = readV2File(kData / "fileVEO.veo");
    EXPECT_EQ(object.objectType, "File");
    EXPECT_TRUE(object.documents.empty());
}

// Each fixture carries exactly two blocks: the signature first, then the lock.
TEST(V2Reader, EverySignatureOfTheFixturesVerifies) {
    for (const char* name : {"1D-2E.veo", "fileVEO.veo"}) {
        ReadOptions options;
        options.verifySignatures = true;
        const V2Object object = readV2File(kData / name, options);
        ASSERT_EQ(object.signatures.size(), 2u) << name;
        EXPECT_EQ(object.signatures[0].label, "Revision-1-Signature-1");
        EXPECT_EQ(object.signatures[0].kind, SignatureKind::Signature);
        EXPECT_EQ(object.signatures[1].kind, SignatureKind::Lock);
        for (const SignatureCheck& s : object.signatures) {
            EXPECT_TRUE(s.valid) << name << ' ' << s.label << ": " << s.problem;
            EXPECT_EQ(s.algorithm, "RSA with SHA-512");
            EXPECT_NE(s.subject.find("CN=testSigner"), std::string::npos) << s.subject;
        }
    }
}

// One byte changed inside the signed object breaks its signature and only that one; white space
// added or removed there does not, as the signature covers the text without it.
TEST(V2Reader, ATamperedSignedObjectFailsItsSignature) {
    const std::string veo = fixture("1D-2E.veo");
    // mainValid and lockValid are the expected outcomes for signatures[0] and signatures[1].
    struct Case {
        const char* what;
        std::string from;
        std::string to;
        bool mainValid;
        bool lockValid;
    };
    const Case cases[] = {
        {"metadata byte", "S-39-6-Nov\n       </vers:Text>", "S-39-6-Nev\n       </vers:Text>",
         false, true},
        {"data byte", "cC54bWxQSwUGAAAAABsAGwDTBgAAGAAEAAAA",
         "cC54bWxQSwUGAAAAABsAGwDTBgAAGAAEAAAB", false, true},
        {"white space only", "<vers:ObjectType>Record", "<vers:ObjectType>\r\n  Record", true,
         true},
        {"signature text", "KcVdhT89Y8t7ySqypjRdPmKl7Po=", "KcVdhT89Y8t7ySqypjRdPmKl8Po=", false,
         false},
    };
    for (const Case& c : cases) {
        std::string tampered = veo;
        const std::size_t at = tampered.find(c.from);
        ASSERT_NE(at, std::string::npos) << c.what;
        // Only the first match is replaced, so each from string must first occur inside the part
        // meant to change.
        tampered.replace(at, c.from.size(), c.to);
        ReadOptions options;
        options.verifySignatures = true;
        const V2Object object = readV2(memorySource(tampered), options);
        ASSERT_EQ(object.signatures.size(), 2u);
        EXPECT_EQ(object.signatures[0].valid, c.mainValid) << c.what;
        EXPECT_EQ(object.signatures[1].valid, c.lockValid) << c.what;
        if (!c.mainValid) {
            EXPECT_FALSE(object.signatures[0].problem.empty());
        }
    }
}

// A revised object: the revision carries a new document and points at the original's data for
// the one it keeps; each revision is signed on its own.
TEST(V2Reader, RevisionsAndPointerEntries) {
    // Revision 2 holds R2D1, whose identifier and Base64 are split by CR LF, and R2D2, which only
    // points at R1D1 in the original; R1D1 has spaces around its data, and its name carries an
    // escaped ampersand.
    const std::string veo =
        "<?xml version=\"1.0\"?>\n<vers:VERSEncapsulatedObject>\n"
        "<vers:VEOFormatDescription/><vers:Version>2.0</vers:Version>\n"
        "<vers:SignedObject vers:VEOVersion=\"2.0\"><vers:ObjectMetadata><vers:ObjectType>"
        "ModifiedVEO</vers:ObjectType></vers:ObjectMetadata><vers:ObjectContent>"
        "<vers:ModifiedVEO><vers:DateTimeModified>x</vers:DateTimeModified>"
        "<vers:RevisedVEO><vers:SignedObject><vers:ObjectContent><vers:Record><vers:Document>"
        "<vers:Encoding vers:id=\"R2E1\"><vers:EncodingMetadata><vers:SourceFileIdentifier>\r\n"
        "D:/new/notes.txt\r\n</vers:SourceFileIdentifier></vers:EncodingMetadata>\r\n"
        "<vers:DocumentData\r\n vers:id=\"R2D1\">\r\naGVs\r\nbG8=\r\n</vers:DocumentData>"
        "</vers:Encoding>"
        "<vers:Encoding vers:id=\"R2E2\"><vers:EncodingMetadata><vers:SourceFileIdentifier>"
        "C:\\old\\a&amp;b.pdf</vers:SourceFileIdentifier></vers:EncodingMetadata>"
        "<vers:DocumentData vers:id=\"R2D2\" vers:forContentsSeeElement=\"R1D1\"/>"
        "</vers:Encoding></vers:Document></vers:Record></vers:ObjectContent></vers:SignedObject>"
        "</vers:RevisedVEO><vers:OriginalVEO><vers:Version>2.0</vers:Version>"
        "<vers:SignedObject><vers:ObjectContent><vers:Record><vers:Document>"
        "<vers:Encoding vers:id=\"R1E1\"><vers:EncodingMetadata><vers:SourceFileIdentifier>"
        "C:\\old\\a&amp;b.pdf</vers:SourceFileIdentifier></vers:EncodingMetadata>"
        "<vers:DocumentData vers:id=\"R1D1\">  YWJj  </vers:DocumentData></vers:Encoding>"
        "</vers:Document></vers:Record></vers:ObjectContent></vers:SignedObject>"
        "</vers:OriginalVEO></vers:ModifiedVEO></vers:ObjectContent></vers:SignedObject>\n"
        "</vers:VERSEncapsulatedObject>\n";
    const V2Object object = readV2(memorySource(veo));
    EXPECT_EQ(object.revisions, 2);
    // Documents appear in document order: R2D1, the pointer R2D2, then R1D1 from revision 1.
    ASSERT_EQ(object.documents.size(), 3u);
    EXPECT_EQ(object.documents[0].name, "notes.txt");
    // Eight Base64 characters ending in one pad character give 5 bytes, and the CR LF inside the
    // data is skipped.
    EXPECT_EQ(object.documents[0].size, 5u);
    EXPECT_EQ(object.documents[0].revision, 2);
    EXPECT_EQ(object.documents[1].name, "a&b.pdf");
    EXPECT_EQ(object.documents[1].pointsTo, "R1D1");
    EXPECT_TRUE(object.documents[1].resolved);
    // target is the index of R1D1 in documents, and the pointer entry takes its size of 3 bytes
    // from it (four Base64 characters).
    EXPECT_EQ(object.documents[1].target, 2u);
    EXPECT_EQ(object.documents[1].size, 3u);
    EXPECT_EQ(object.documents[2].revision, 1);
    // A fresh source is passed, because the one used above has already been read to its end.
    EXPECT_TRUE(isVersV2(memorySource(veo)));
}

// Surrounding white space is trimmed and either separator splits the path; a trailing separator
// leaves an empty name.
TEST(V2Reader, NamesAreTheLastComponentOfEitherSeparator) {
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\a\\b\\report.docx", "report.docx"},
        {"/srv/x/report.pdf", "report.pdf"},
        {"\n  mixed/dir\\file.txt \r\n", "file.txt"},
        {"plain.txt", "plain.txt"},
        {"C:\\folder\\", ""},
    };
    for (const auto& [identifier, name] : cases) {
        EXPECT_EQ(lastPathComponent(identifier), name) << identifier;
    }
}

// Detection reads only the head: a version 1.2 object with the same root is refused, a truncated
// head with an Encoding carrying vers:id is accepted, and empty or binary input is refused.
TEST(V2Reader, TellsV2ObjectsFromOurOwnRecordsAndPackages) {
    const std::pair<std::string, bool> cases[] = {
        {fixture("1D-2E.veo"), true},
        {fixture("fileVEO.veo"), true},
        {"<?xml version=\"1.0\"?>\n<vers:VERSEncapsulatedObject><vers:VEOFormatDescription>"
         "<vers:Text/></vers:VEOFormatDescription><vers:Version>1.2</vers:Version>"
         "<vers:SignedObject><vers:Encoding><vers:DocumentData>QQ==</vers:DocumentData>"
         "</vers:Encoding></vers:SignedObject></vers:VERSEncapsulatedObject>",
         false},
        {"<vers:VERSEncapsulatedObject><vers:SignedObject><vers:Encoding vers:id=\"e\">", true},
        {"<?xml version=\"1.0\"?>\n<velmoraPackage><PackageMetadata/></velmoraPackage>", false},
        {"", false},
        {"\x89PNG\r\n", false},
    };
    for (const auto& [text, v2] : cases) {
        EXPECT_EQ(isVersV2(memorySource(text)), v2) << text.substr(0, 80);
    }
}

// Every cut of a real object is refused with a message, never read as complete.
TEST(V2Reader, CutOffObjectsAreRefused) {
    const std::string veo = fixture("fileVEO.veo");
    // Heads are cut every 97 bytes and stop at least 30 bytes short of the end; each must throw
    // VersError, never return a partial object.
    for (std::size_t cut = 0; cut < veo.size() - 30; cut += 97) {
        const std::string head = veo.substr(0, cut);
        EXPECT_THROW(readV2(memorySource(head)), VersError) << cut;
    }
}

// Each case must throw VersError instead of running without bound: 100000 nested elements, 100001
// data elements, a mismatched end tag, the wrong root, a 100000-byte tag, and 300000 bytes of
// unterminated signer text.
TEST(V2Reader, BadInputIsRefusedWithinBounds) {
    const std::string deep = [] {
        std::string s = "<vers:VERSEncapsulatedObject>";
        for (int i = 0; i < 100000; ++i)
            s += "<a>";
        return s;
    }();
    const std::string manyDocuments = [] {
        std::string s = "<vers:VERSEncapsulatedObject>";
        for (int i = 0; i < 100001; ++i)
            s += "<vers:DocumentData/>";
        return s + "</vers:VERSEncapsulatedObject>";
    }();
    const std::string cases[] = {
        deep,
        manyDocuments,
        "<vers:VERSEncapsulatedObject></vers:Other>",
        "<root/>",
        "<vers:VERSEncapsulatedObject><a " + std::string(100000, 'x') + "/>",
        "<vers:VERSEncapsulatedObject><vers:Signer>" + std::string(300000, 'x'),
    };
    for (const std::string& text : cases) {
        EXPECT_THROW(readV2(memorySource(text)), VersError) << text.substr(0, 80);
    }
}

// Damaged data is its document's alone: the document is marked with the line of the damage,
// measured or decoded, and the documents after it are read as usual.
TEST(V2Reader, DamagedDataFailsItsDocumentAlone) {
    // Four Base64 characters decode to 3 bytes, hence the size expected for the second document.
    const std::string sound = "<vers:DocumentData>QUJD</vers:DocumentData>";
    const std::string damaged[] = {
        "<vers:DocumentData>\nAB*D</vers:DocumentData>",
        // A stray byte well inside a long line, where the data are counted 16 bytes at a time.
        "<vers:DocumentData>\n" + std::string(40, 'Q') + "*" + std::string(40, 'Q') +
            "</vers:DocumentData>",
    };
    for (const std::string& bad : damaged) {
        const std::string text = "<vers:VERSEncapsulatedObject>\n<vers:Encoding>" + bad +
                                 "</vers:Encoding>\n<vers:Encoding>" + sound +
                                 "</vers:Encoding></vers:VERSEncapsulatedObject>";
        Collect sink;
        ReadOptions decoding;
        decoding.sink = &sink;
        // An empty ReadOptions only measures the data and the other decodes it into the sink; both
        // must report the same damage on the same line.
        for (const ReadOptions& options : {ReadOptions{}, decoding}) {
            const V2Object object = readV2(memorySource(text), options);
            ASSERT_EQ(object.documents.size(), 2u);
            EXPECT_NE(object.documents[0].problem.find("is not Base64 (line 3 of the file)"),
                      std::string::npos)
                << object.documents[0].problem;
            EXPECT_TRUE(object.documents[1].problem.empty());
            EXPECT_EQ(object.documents[1].size, 3u);
        }
    }
}

}  // namespace
}  // namespace vel::vers
