/*
 * Drives the list, verify, extract, sniff, split, build, batch and validate commands through the
 * command-line runner, mostly on VERS V2 fixture objects from the data folder. Each test checks
 * the exit code and the exact tab-separated report lines on standard output or standard error. The
 * changed helper makes damaged copies of a fixture by replacing one piece of its text, which lets
 * a test break a signature, a document's Base64 data or the XML structure in a known place. The
 * validate tests first copy the needed DTD into the folder's home directory, except the test that
 * checks the report when the DTD is missing.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <sstream>

#include "cli/command.h"
#include "cli_runner.h"
#include "engine/file_io.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace vel::cli {
namespace {

// VEL_VERS_DATA_DIR is set when the tests are built. It points at the fixtures and at the
// documents that 1D-2E.veo holds.
const fs::path kVersData = VEL_VERS_DATA_DIR;

class VersCommandsTest : public ::testing::Test, public test::CliRunner {
  protected:
    // Fixtures are read in place and never written, and the tests write only into dir.
    std::string fixture(const char* name) const { return (kVersData / name).string(); }
    // A copy of a fixture with `from` replaced by `to`.
    std::string changed(const char* name, const std::string& from, const std::string& to) {
        // Replaces only the first occurrence of `from`. The copy keeps the fixture's file name in
        // the test folder, so reports show a path that differs from the fixture's path only in its
        // folder.
        std::string text = engine::readWholeFile(kVersData / name);
        const std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
        return dir.write(name, text).string();
    }
};

TEST_F(VersCommandsTest, ListShowsTheDocumentsOfAV2Object) {
    ASSERT_EQ(run({"list", fixture("1D-2E.veo"), fixture("fileVEO.veo")}), 0) << err.str();
    // Each object gives one line with its kind, object type, revision count and file count,
    // followed by one line per document. The file VEO holds no documents.
    EXPECT_EQ(out.str(), fixture("1D-2E.veo") +
                             "\tkind=vers-v2\tobject=Record\trevisions=1\tfiles=2\n"
                             "\tS-39-6-Nov.docx\trevision=1\tsize=263937\n"
                             "\tS-39-6-Nov.pdf\trevision=1\tsize=896223\n" +
                             fixture("fileVEO.veo") +
                             "\tkind=vers-v2\tobject=File\trevisions=1\tfiles=0\n");
}

// Each signature is named with its outcome; a changed byte in the signed object fails the main
// signature and leaves the lock, which signs the signature's text, valid.
TEST_F(VersCommandsTest, ListVerifyChecksEverySignature) {
    // The signer's subject as the fixture's certificate states it. It appears on the line of the
    // main signature and on the line of the lock signature.
    const std::string subject =
        "subject=emailAddress=andrew.waugh@prov.vic.gov.au,CN=testSigner,"
        "O=public record office victoria,C=au";
    ASSERT_EQ(run({"list", "--verify", fixture("fileVEO.veo")}), 0) << err.str();
    EXPECT_NE(out.str().find(fixture("fileVEO.veo") +
                             "\tsignature=Revision-1-Signature-1\trevision=1\talgorithm=RSA with "
                             "SHA-512\t" +
                             subject + "\tvalid\n" + fixture("fileVEO.veo") +
                             "\tlock-signature=lock of Revision-1-Signature-1\trevision=1\t"
                             "algorithm=RSA with SHA-512\t" +
                             subject + "\tvalid\n"),
              std::string::npos)
        << out.str();
    // The report says that signatures are checked only against their certificate and that trust is
    // not judged.
    EXPECT_NE(out.str().find("certificate trust (chains, revocation) is not checked"),
              std::string::npos);

    const std::string tampered =
        changed("fileVEO.veo", "<vers:ObjectType>File", "<vers:ObjectType>Filf");
    EXPECT_EQ(run({"list", "--verify", tampered}), 1);
    EXPECT_NE(out.str().find("\tsignature=Revision-1-Signature-1\trevision=1\talgorithm=RSA with "
                             "SHA-512\t" +
                             subject + "\tinvalid\tproblem=the signature does not match"),
              std::string::npos)
        << out.str();
    // The lock signature still holds because it signs the signature's text, which the tampering
    // did not touch.
    EXPECT_NE(out.str().find("lock of Revision-1-Signature-1\trevision=1\talgorithm=RSA with "
                             "SHA-512\t" +
                             subject + "\tvalid\n"),
              std::string::npos);
}

TEST_F(VersCommandsTest, ExtractWritesEachDocumentUnderItsName) {
    ASSERT_EQ(run({"extract", fixture("1D-2E.veo"), "-d", (dir / "out").string()}), 0)
        << out.str() << err.str();
    for (const char* name : {"S-39-6-Nov.docx", "S-39-6-Nov.pdf"}) {
        EXPECT_EQ(engine::readWholeFile(dir / "out" / name),
                  engine::readWholeFile(kVersData / name))
            << name;
    }
    // One name exists and one does not. The run exits with 1, yet still writes the one it found.
    EXPECT_EQ(run({"extract", fixture("1D-2E.veo"), "-d", (dir / "pdf").string(), "S-39-6-Nov.pdf",
                   "nothing.txt"}),
              1);
    EXPECT_TRUE(fs::exists(dir / "pdf" / "S-39-6-Nov.pdf"));
    EXPECT_FALSE(fs::exists(dir / "pdf" / "S-39-6-Nov.docx"));
    EXPECT_NE(out.str().find("No document named nothing.txt"), std::string::npos) << out.str();
}

// verify decodes every document and checks every signature; a byte changed in the signed
// object fails it and names the signature.
TEST_F(VersCommandsTest, VerifyChecksDocumentsAndSignatures) {
    ASSERT_EQ(run({"verify", fixture("1D-2E.veo"), fixture("fileVEO.veo")}), 0) << out.str();
    EXPECT_NE(out.str().find(fixture("1D-2E.veo") + "\tS-39-6-Nov.pdf\tOK\tdecoded\n"),
              std::string::npos);
    EXPECT_NE(out.str().find(fixture("fileVEO.veo") + "\tlock-signature=lock of "
                                                      "Revision-1-Signature-1\trevision=1"),
              std::string::npos);
    const std::string tampered =
        changed("1D-2E.veo", "UEsDBBQABgAIAAAAIQAq2k3H", "UEsDBBQABgAIAAAAIQAq2k3I");
    EXPECT_EQ(run({"verify", tampered}), 1);
    EXPECT_NE(out.str().find(tampered + "\tsignature=Revision-1-Signature-1\trevision=1\t"),
              std::string::npos);
    EXPECT_NE(out.str().find("\tinvalid\tproblem=the signature does not match\n"),
              std::string::npos)
        << out.str();
    // Dropping the closing tag of the root element must be reported as a truncated object on the
    // object's line, with "-" in place of a document name.
    const std::string cut = changed("fileVEO.veo", "</vers:VERSEncapsulatedObject>", "");
    EXPECT_EQ(run({"verify", cut}), 1);
    EXPECT_NE(out.str().find(cut + "\t-\tFAILED\tThe object is cut off"), std::string::npos)
        << out.str();
}

// A V2 object carries its documents, though not as entries of a definition: sniff says so,
// and split and build refuse it rather than make a "definition" without them.
TEST_F(VersCommandsTest, DefinitionCommandsRecogniseV2Objects) {
    ASSERT_EQ(run({"sniff", fixture("1D-2E.veo")}), 0);
    EXPECT_NE(out.str().find("\tembedded=yes\t"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("\tkind=vers-v2\n"), std::string::npos) << out.str();
    // Both split and build exit with 1 on a V2 object and must leave no output file behind.
    EXPECT_EQ(run({"split", fixture("1D-2E.veo"), "-o", (dir / "def.xml").string()}), 1);
    EXPECT_NE(err.str().find("VERS V2 object"), std::string::npos) << err.str();
    EXPECT_FALSE(fs::exists(dir / "def.xml"));
    EXPECT_EQ(run({"build", fixture("1D-2E.veo"), "-o", (dir / "p").string()}), 1);
    EXPECT_NE(err.str().find("VERS V2 object"), std::string::npos) << err.str();
    EXPECT_FALSE(fs::exists(dir / "p.xmlp"));
}

// An object whose signature does not match is not as its signer made it: extract says so
// loudly and writes nothing, unless asked to go on.
TEST_F(VersCommandsTest, ExtractRefusesABadSignatureUnlessToldToIgnoreIt) {
    const std::string tampered =
        changed("1D-2E.veo", "UEsDBBQABgAIAAAAIQAq2k3H", "UEsDBBQABgAIAAAAIQAq2k3I");
    // Without --ignore-signatures, extract exits with 1, warns on standard output, names the
    // option on standard error and writes no document.
    EXPECT_EQ(run({"extract", tampered, "-d", (dir / "refused").string()}), 1);
    EXPECT_NE(out.str().find("*** WARNING: the signature Revision-1-Signature-1"),
              std::string::npos)
        << out.str();
    EXPECT_NE(err.str().find("--ignore-signatures"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "refused" / "S-39-6-Nov.pdf"));

    // With the option, the warning still appears, but the documents are written and the exit code
    // is 0.
    EXPECT_EQ(run({"extract", tampered, "-d", (dir / "anyway").string(), "--ignore-signatures"}), 0)
        << out.str();
    EXPECT_NE(out.str().find("*** WARNING"), std::string::npos);
    EXPECT_EQ(engine::readWholeFile(dir / "anyway" / "S-39-6-Nov.pdf"),
              engine::readWholeFile(kVersData / "S-39-6-Nov.pdf"));
}

// One damaged document never stops the sound ones; its failure names it and its line.
TEST_F(VersCommandsTest, ADamagedDocumentFailsAlone) {
    // A byte outside the alphabet, and padding with data after it, which only decoding meets.
    for (const char* damage : {"UEsDBBQABgAIAAAAIQAq2k3*", "UEsDBBQABgAIAAAAIQAq2k=H"}) {
        SCOPED_TRACE(damage);
        // Each damage hits only the .docx data. The .pdf must still decode, and the failure names
        // the .docx with a line number.
        const std::string damaged = changed("1D-2E.veo", "UEsDBBQABgAIAAAAIQAq2k3H", damage);
        EXPECT_EQ(run({"verify", damaged}), 1);
        EXPECT_NE(out.str().find("\tS-39-6-Nov.pdf\tOK\tdecoded\n"), std::string::npos)
            << out.str();
        EXPECT_NE(out.str().find("\tS-39-6-Nov.docx\tFAILED\tThe data of S-39-6-Nov.docx is not "
                                 "Base64 (line "),
                  std::string::npos)
            << out.str();
        // --ignore-signatures keeps the damage from being refused as a signature failure, so the
        // test reaches the document-by-document extraction.
        EXPECT_EQ(run({"extract", damaged, "-d", (dir / "out").string(), "--ignore-signatures"}),
                  1);
        EXPECT_EQ(engine::readWholeFile(dir / "out" / "S-39-6-Nov.pdf"),
                  engine::readWholeFile(kVersData / "S-39-6-Nov.pdf"));
        EXPECT_FALSE(fs::exists(dir / "out" / "S-39-6-Nov.docx"));
        EXPECT_NE(out.str().find("The document S-39-6-Nov.docx is not extracted."),
                  std::string::npos)
            << out.str();
        // Cleared so the next damage starts with no extracted files from the last pass.
        fs::remove_all(dir / "out");
    }
    // Nor is the object itself ever written over by one of its documents.
    fs::create_directories(dir / "self");
    // The copy is named like one of its own documents and is extracted into its own folder.
    // extract must refuse this with exit 2 rather than overwrite its input.
    fs::copy_file(kVersData / "1D-2E.veo", dir / "self" / "S-39-6-Nov.pdf");
    EXPECT_EQ(
        run({"extract", (dir / "self" / "S-39-6-Nov.pdf").string(), "-d", (dir / "self").string()}),
        2);
    EXPECT_EQ(engine::readWholeFile(dir / "self" / "S-39-6-Nov.pdf"),
              engine::readWholeFile(kVersData / "1D-2E.veo"));
}

TEST_F(VersCommandsTest, ListRefusesACutOffV2Object) {
    const std::string veo = engine::readWholeFile(kVersData / "1D-2E.veo");
    // Keeps the first half of the object, cutting it off in the middle.
    const fs::path cut = dir.write("cut.veo", veo.substr(0, veo.size() / 2));
    EXPECT_EQ(run({"list", cut.string()}), 1);
    // Nothing may be printed for a truncated object. The refusal appears only on standard error.
    EXPECT_TRUE(out.str().empty());
    EXPECT_NE(err.str().find("cut off"), std::string::npos) << err.str();
}

TEST_F(VersCommandsTest, ValidateAgainstThePublishedDtd) {
    fs::create_directories(dir / "home");
    // validate reads vers2.dtd from the home folder. Without it, validate reports the DTD missing
    // (see ValidateSaysWhenItsDtdIsMissing).
    fs::copy_file(fs::path(VEL_SOURCE_DATA_DIR) / "vers2.dtd", dir / "home" / "vers2.dtd");
    ASSERT_EQ(run({"validate", fixture("1D-2E.veo"), fixture("fileVEO.veo")}), 0) << out.str();
    EXPECT_NE(out.str().find(fixture("fileVEO.veo") + "\tvalid\tdtd="), std::string::npos);

    const std::string cut = changed("fileVEO.veo", "<vers:Version>2.0</vers:Version>", "");
    EXPECT_EQ(run({"validate", cut}), 1);
    EXPECT_EQ(out.str().rfind(cut + ":5: Element VERSEncapsulatedObject content does not follow "
                                    "the DTD",
                              0),
              0u)
        << out.str();
    EXPECT_NE(out.str().find(cut + "\tinvalid\t"), std::string::npos);

    const std::string broken = changed("1D-2E.veo", "</vers:SignatureDate>", "</vers:Signature>");
    EXPECT_EQ(run({"validate", broken}), 1);
    EXPECT_EQ(out.str().rfind(broken + ":49:18: ", 0), 0u) << out.str();
}

// Our own documents: VEO records against vers.dtd, native packages against the built-in DTD.
TEST_F(VersCommandsTest, ValidateOurOwnDocuments) {
    const fs::path data = VEL_SOURCE_DATA_DIR;
    fs::create_directories(dir / "home");
    fs::copy_file(data / "vers.dtd", dir / "home" / "vers.dtd");
    const std::string native = (data / "templates" / "xmlpkg.xmlt").string();
    const std::string veo = (data / "templates" / "versrec.xmlt").string();
    ASSERT_EQ(run({"validate", native, veo}), 0) << out.str() << err.str();
    EXPECT_EQ(out.str(), native + "\tvalid\tdtd=native\terrors=0\n" + veo + "\tvalid\tdtd=" +
                             (dir / "home" / "vers.dtd").string() + "\terrors=0\n");
    std::string text = engine::readWholeFile(data / "templates" / "xmlpkg.xmlt");
    text.replace(text.find("<PackageMetadata>"), 17, "<Stray/><PackageMetadata>");
    const std::string bad = dir.write("bad.xmlt", text).string();
    EXPECT_EQ(run({"validate", bad}), 1);
    EXPECT_NE(out.str().find(bad + ":2:"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("No declaration for element Stray"), std::string::npos) << out.str();
}

TEST_F(VersCommandsTest, ValidateSaysWhenItsDtdIsMissing) {
    EXPECT_EQ(run({"validate", fixture("fileVEO.veo")}), 1);
    EXPECT_NE(err.str().find("vers2.dtd is missing"), std::string::npos) << err.str();
    EXPECT_EQ(run({"validate"}), 2);
}

// Whatever build and batch write, with metadata or without, validate accepts.
TEST_F(VersCommandsTest, ValidateAcceptsWhatBuildAndBatchWrite) {
    const fs::path data = VEL_SOURCE_DATA_DIR;
    fs::create_directories(dir / "home");
    fs::copy_file(data / "vers.dtd", dir / "home" / "vers.dtd");
    const std::string file = dir.write("in/a.txt", "hello\n").string();
    // batch runs with and without metadata. Each run writes one object, and the two templates
    // below add one package each.
    ASSERT_EQ(run({"batch", file, "-o", (dir / "batch").string()}), 0) << err.str();
    ASSERT_EQ(run({"batch", file, "-o", (dir / "batch-meta").string(), "--meta", "Title=x"}), 0)
        << err.str();
    fs::create_directories(dir / "built");
    for (const char* name : {"xmlpkg.xmlt", "versrec.xmlt"}) {
        ASSERT_EQ(run({"build", (data / "templates" / name).string(), "-o",
                       (dir / "built" / name).replace_extension(".xmlp").string(), "--add", file}),
                  0)
            << err.str();
    }
    std::vector<std::string> args{"validate"};
    for (const char* folder : {"batch", "batch-meta", "built"}) {
        for (const auto& entry : fs::directory_iterator(dir / folder)) {
            args.push_back(entry.path().string());
        }
    }
    // "validate" plus four files: one from each batch run and two from the builds.
    ASSERT_EQ(args.size(), 5u);
    EXPECT_EQ(run(args), 0) << out.str() << err.str();
    EXPECT_EQ(out.str().find("invalid"), std::string::npos) << out.str();
    EXPECT_TRUE(err.str().empty()) << err.str();
}

// What cannot be checked says why on standard error, with the system's reason, and is never
// called valid or invalid.
TEST_F(VersCommandsTest, ValidateNamesTheRealReason) {
    const std::string doc = dir.write("a.xml", "<a/>").string();
    // A FIFO is not a regular file, and validate must say so rather than try to read it.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    const struct {
        std::vector<std::string> args;
        const char* reason;
    } cases[] = {
        {{"--dtd", "/dev/zero", doc}, "the DTD /dev/zero cannot be read: not a regular file"},
        {{"--dtd", (dir / "missing.dtd").string(), doc},
         "missing.dtd is missing: No such file or directory"},
        {{(dir / "pipe").string()}, "pipe: could not check: not a regular file"},
        {{(dir / "nothing.xml").string()}, "could not check: No such file or directory"},
        {{dir.write("x.xml", "<!DOCTYPE a [<!ENTITY x SYSTEM \"/etc/passwd\">]><a>&x;</a>")
              .string()},
         "could not check: the document refers to the external entity \"/etc/passwd\""},
    };
    // Every case exits with 1, and no "valid" or "invalid" verdict may appear on standard output.
    for (const auto& c : cases) {
        std::vector<std::string> args{"validate"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(args.back());
        EXPECT_EQ(run(args), 1);
        EXPECT_NE(err.str().find(c.reason), std::string::npos) << err.str();
        EXPECT_EQ(out.str().find("\tvalid"), std::string::npos) << out.str();
        EXPECT_EQ(out.str().find("\tinvalid"), std::string::npos) << out.str();
    }
}

}  // namespace
}  // namespace vel::cli
