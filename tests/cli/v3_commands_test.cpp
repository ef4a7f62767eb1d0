/*
 * Runs the sniff, list, extract, verify and validate commands on V3 objects stored as zip
 * fixtures, and checks their exact output and exit status. Damaged objects are made by reading a
 * fixture's zip entries, editing them in memory and writing a new zip of the same name under the
 * temporary folder, so each edit starts from the untouched fixture. validate needs the three vers3
 * schemas copied into the temporary home folder first; without them it reports the object as
 * unchecked. Status 0 means every check passed, 1 that a file or signature failed, and 2 that the
 * command refused to act.
 */
#include <gtest/gtest.h>

#include <functional>

#include "cli/command.h"
#include "cli_runner.h"
#include "engine/file_io.h"
#include "engine/sha256.h"
#include "support/temp_dir.h"
#include "support/zip_entries.h"

namespace fs = std::filesystem;

namespace vel::cli {
namespace {

// Fixture folder set by the build; fixture() joins names onto it.
const fs::path kV3Data = VEL_V3_DATA_DIR;
// Certificate subject carried by the fixtures' signatures; verify prints it unchanged on each
// signature line.
const std::string kSubject =
    "emailAddress=andrew.waugh@prov.vic.gov.au,CN=testSigner,O=public record office victoria,C=au";

class V3CommandsTest : public ::testing::Test, public test::CliRunner {
  protected:
    static std::string fixture(const char* name) { return (kV3Data / name).string(); }
    // A copy of the minutes object, named as the original, with `edit` applied to its entries.
    std::string changedMinutes(const std::function<void(std::vector<test::ZipEntry>&)>& edit) {
        // Every call writes to the same path, so a later call replaces the copy made by an earlier
        // one.
        std::vector<test::ZipEntry> entries =
            test::readZipEntries(fixture("minutes-2026-03.veo.zip"));
        edit(entries);
        fs::create_directories(dir / "changed");
        const fs::path path = dir / "changed" / "minutes-2026-03.veo.zip";
        test::writeZipEntries(path, entries);
        return path.string();
    }
    // Copies the schemas into dir/home, where the validate tests expect the command to look.
    // overwrite_existing lets this run more than once in a test.
    void installSchemas() {
        fs::create_directories(dir / "home");
        for (const char* name : {"vers3-content.xsd", "vers3-history.xsd", "vers3-signature.xsd"}) {
            fs::copy_file(fs::path(VEL_SOURCE_DATA_DIR) / name, dir / "home" / name,
                          fs::copy_options::overwrite_existing);
        }
    }
    // Searches standard output only; messages on standard error need err.str().
    bool printed(const std::string& text) const {
        return out.str().find(text) != std::string::npos;
    }
};

// Replaces the first occurrence only. Because it is an ASSERT inside a void helper, missing text
// fails the test but returns from this function alone, so the caller's edit carries on.
void replaceIn(std::string& text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
}

// Both files are recognised as vers-v3, even though one is named object.bin. root is empty and
// veo=no for each.
TEST_F(V3CommandsTest, SniffRecognisesAV3ObjectByItsContentWhateverItsName) {
    const fs::path renamed = dir / "object.bin";
    fs::copy_file(fixture("two-records.veo.zip"), renamed);
    ASSERT_EQ(run({"sniff", fixture("minutes-2026-03.veo.zip"), renamed.string()}), 0);
    EXPECT_EQ(out.str(), fixture("minutes-2026-03.veo.zip") +
                             "\tcapable=yes\tembedded=yes\troot=\tveo=no\tkind=vers-v3\n" +
                             renamed.string() +
                             "\tcapable=yes\tembedded=yes\troot=\tveo=no\tkind=vers-v3\n");
    // A zip that is no V3 object is not one by its name.
    const fs::path other = dir / "other.veo.zip";
    // A zip named .veo.zip that holds only a text file must not be reported as vers-v3.
    test::writeZipEntries(other, {{"a.txt", "text"}});
    ASSERT_EQ(run({"sniff", other.string()}), 0);
    EXPECT_EQ(out.str().find("vers-v3"), std::string::npos) << out.str();
}

TEST_F(V3CommandsTest, ListShowsObjectsMetadataPiecesAndFiles) {
    ASSERT_EQ(run({"list", fixture("minutes-2026-03.veo.zip"), fixture("two-records.veo.zip")}), 0)
        << err.str();
    // The metadata line is the same for both fixtures.
    const std::string agls =
        "\tmetadata\tschema=http://prov.vic.gov.au/vers/schema/AGLS\t"
        "syntax=http://www.w3.org/1999/02/22-rdf-syntax-ns\n";
    // Each zip gets one header line, then each information object with its metadata, then each
    // piece with its content files under it. minutes-2026-03 uses SHA-512 and two-records uses
    // SHA-1, shown on the header and on every file line.
    EXPECT_EQ(out.str(),
              fixture("minutes-2026-03.veo.zip") +
                  "\tkind=vers-v3\tfolder=minutes-2026-03.veo\thash=SHA-512\tobjects=1\tpieces=2"
                  "\tfiles=3\n"
                  "\tobject=1\ttype=Record\tdepth=0\n" +
                  agls +
                  "\tpiece=Minutes\n"
                  "\tfile=docs/minutes.txt\tsize=52\thash=SHA-512\n"
                  "\tfile=docs/S-37-6-Nov.pdf\tsize=455968\thash=SHA-512\n"
                  "\tpiece=Draft\n"
                  "\tfile=docs/S-37-6-Nov.docx\tsize=627726\thash=SHA-512\n" +
                  fixture("two-records.veo.zip") +
                  "\tkind=vers-v3\tfolder=two-records.veo\thash=SHA-1\tobjects=2\tpieces=2\t"
                  "files=2\n"
                  "\tobject=1\ttype=Record\tdepth=0\n" +
                  agls +
                  "\tpiece=Text\n"
                  "\tfile=docs/minutes.txt\tsize=52\thash=SHA-1\n"
                  "\tobject=2\ttype=Record\tdepth=0\n"
                  "\tpiece=Report\n"
                  "\tfile=docs/S-37-6-Nov.pdf\tsize=455968\thash=SHA-1\n");
}

TEST_F(V3CommandsTest, ExtractWritesEachContentFileAtItsPathByteForByte) {
    const fs::path target = dir / "out";
    ASSERT_EQ(run({"extract", fixture("minutes-2026-03.veo.zip"), "-d", target.string()}), 0)
        << out.str() << err.str();
    // The text file is compared with its loose copy, and the binary files only by their SHA-256.
    EXPECT_EQ(engine::readWholeFile(target / "docs" / "minutes.txt"),
              engine::readWholeFile(kV3Data / "minutes.txt"));
    EXPECT_EQ(engine::sha256OfFile(target / "docs" / "S-37-6-Nov.pdf"),
              "0afed53e594b98252338fe69a430e9e40f96e1695994dd2f023a90804c1aedcd");
    EXPECT_EQ(engine::sha256OfFile(target / "docs" / "S-37-6-Nov.docx"),
              "1f143139febcf7badb54535caa7c94ef08aa66661f721439eccf5115a60c058d");
    std::size_t written = 0;
    for (const auto& e : fs::recursive_directory_iterator(target)) {
        written += e.is_regular_file() ? 1 : 0;
    }
    EXPECT_EQ(written, 3u);  // no scratch file left, nothing but the content files

    // Named files only; a name the object does not hold fails.
    const fs::path some = dir / "some";
    // Naming docs/none.txt, which the object does not hold, gives status 1. docs/minutes.txt is
    // still written, and files that were not named are not.
    EXPECT_EQ(run({"extract", fixture("two-records.veo.zip"), "-d", some.string(),
                   "docs/minutes.txt", "docs/none.txt"}),
              1);
    EXPECT_TRUE(fs::exists(some / "docs" / "minutes.txt"));
    EXPECT_FALSE(fs::exists(some / "docs" / "S-37-6-Nov.pdf"));
    EXPECT_TRUE(printed("No content file named docs/none.txt")) << out.str();
}

TEST_F(V3CommandsTest, ExtractNeverFollowsALinkNorWritesOverTheObject) {
    const fs::path target = dir / "out";
    const fs::path elsewhere = dir / "elsewhere";
    fs::create_directories(target);
    fs::create_directories(elsewhere);
    // out/docs is a link to elsewhere. Extracting through it fails with status 1 and leaves
    // elsewhere empty.
    fs::create_directory_symlink(elsewhere, target / "docs");
    EXPECT_EQ(run({"extract", fixture("two-records.veo.zip"), "-d", target.string()}), 1);
    EXPECT_TRUE(fs::is_empty(elsewhere));

    // An object whose content file would land on the object itself: nothing is written.
    const std::string object = changedMinutes([](std::vector<test::ZipEntry>&) {});
    // The no-op edit gives an unchanged copy in dir/changed, so into is dir itself. The hard link
    // makes into/docs/minutes.txt the same file as the object, so writing that content file would
    // overwrite the object.
    const fs::path into = fs::path(object).parent_path().parent_path();
    fs::create_directories(into / "docs");
    fs::create_hard_link(object, into / "docs" / "minutes.txt");
    // The command refuses with status 2 before writing any file, so not even the PDF appears.
    EXPECT_EQ(run({"extract", object, "-d", into.string()}), 2) << out.str();
    EXPECT_NE(err.str().find("Refusing to write"), std::string::npos);
    EXPECT_FALSE(fs::exists(into / "docs" / "S-37-6-Nov.pdf"));
}

TEST_F(V3CommandsTest, VerifyChecksEveryFileAndSignature) {
    ASSERT_EQ(run({"verify", fixture("minutes-2026-03.veo.zip")}), 0) << out.str();
    const std::string p = fixture("minutes-2026-03.veo.zip");
    const auto signature = [&](const char* file, const char* signs) {
        return p + "\tsignature=" + file + "\tsigns=" + signs +
               "\talgorithm=RSA with SHA-512\tsubject=" + kSubject + "\tvalid\n";
    };
    // Output comes in order: each content file with its hash, then the four signatures (history
    // before content), and last a note that certificate trust is not checked.
    EXPECT_EQ(out.str(), p + "\tdocs/minutes.txt\tOK\tSHA-512\n" + p +
                             "\tdocs/S-37-6-Nov.pdf\tOK\tSHA-512\n" + p +
                             "\tdocs/S-37-6-Nov.docx\tOK\tSHA-512\n" +
                             signature("VEOHistorySignature1.xml", "VEOHistory.xml") +
                             signature("VEOHistorySignature2.xml", "VEOHistory.xml") +
                             signature("VEOContentSignature1.xml", "VEOContent.xml") +
                             signature("VEOContentSignature2.xml", "VEOContent.xml") + p +
                             "\tnote=signatures checked against the certificates the object "
                             "carries; certificate trust (chains, revocation) is not checked\n");
    EXPECT_EQ(run({"verify", fixture("two-records.veo.zip")}), 0) << out.str();
    // two-records records SHA-1 hashes, and verify names the algorithm it checked with.
    EXPECT_TRUE(printed("\tdocs/S-37-6-Nov.pdf\tOK\tSHA-1\n"));
}

TEST_F(V3CommandsTest, ValidateAcceptsTheOfficesObjects) {
    installSchemas();
    ASSERT_EQ(run({"validate", fixture("minutes-2026-03.veo.zip"), fixture("two-records.veo.zip")}),
              0)
        << out.str() << err.str();
    EXPECT_EQ(out.str(), fixture("minutes-2026-03.veo.zip") + "\tvalid\tschema=vers3\terrors=0\n" +
                             fixture("two-records.veo.zip") + "\tvalid\tschema=vers3\terrors=0\n");
}

TEST_F(V3CommandsTest, ValidateWithoutTheSchemasSaysSo) {
    // Without the schemas, validate exits 1, marks the object unchecked on standard output and
    // reports vers3-content.xsd as missing on standard error.
    EXPECT_EQ(run({"validate", fixture("two-records.veo.zip")}), 1);
    EXPECT_TRUE(printed("\tunchecked\t"));
    EXPECT_NE(err.str().find("vers3-content.xsd is missing"), std::string::npos) << err.str();
}

// Each damaged copy fails verify, validate or both, saying why.
TEST_F(V3CommandsTest, DamagedCopiesFailWithTheReason) {
    using Entries = std::vector<test::ZipEntry>;
    const std::string top = "minutes-2026-03.veo/";
    struct Case {
        const char* what;
        std::function<void(Entries&)> edit;
        std::string verifyFinds;    // empty: verify passes
        std::string validateFinds;  // empty: validate passes
    };
    const std::vector<Case> cases = {
        {"a content byte",
         [&](Entries& e) { test::findEntry(e, top + "docs/minutes.txt")->data[3] ^= 1; },
         "\tdocs/minutes.txt\tFAILED\tits SHA-512 does not match VEOContent.xml", ""},
        {"a signature byte",
         [&](Entries& e) {
             // One character in the signature file changes, so that signature no longer matches,
             // while the schemas still accept the file.
             replaceIn(test::findEntry(e, top + "VEOContentSignature1.xml")->data, "r5LL", "s5LL");
         },
         "\tsignature=VEOContentSignature1.xml\tsigns=VEOContent.xml\talgorithm=RSA with "
         "SHA-512\tsubject=" +
             kSubject + "\tinvalid\tproblem=the signature does not match",
         ""},
        {"VEOContent.xml changed",
         [&](Entries& e) {
             // Changing VEOContent.xml breaks the signatures over it. The check is a substring
             // search, so only the VEOContentSignature2 line is required.
             replaceIn(test::findEntry(e, top + "VEOContent.xml")->data, "Board minutes",
                       "Board Minutes");
         },
         "\tsignature=VEOContentSignature2.xml\tsigns=VEOContent.xml\talgorithm=RSA with "
         "SHA-512\tsubject=" +
             kSubject + "\tinvalid\tproblem=the signature does not match",
         ""},
        {"a file added",
         [&](Entries& e) {
             // Both commands catch the extra entry inside the folder as unlisted in
             // VEOContent.xml.
             e.push_back({top + "docs/extra.txt", "extra"});
         },
         "\tdocs/extra.txt\tFAILED\tin the zip but not listed in VEOContent.xml",
         "The file docs/extra.txt is in the zip but not listed in VEOContent.xml."},
        {"a file removed",
         [&](Entries& e) {
             e.erase(std::find_if(e.begin(), e.end(), [&](const test::ZipEntry& x) {
                 return x.name == top + "docs/S-37-6-Nov.pdf";
             }));
         },
         "\tdocs/S-37-6-Nov.pdf\tFAILED\tlisted in VEOContent.xml but not in the zip",
         "The content file docs/S-37-6-Nov.pdf listed in VEOContent.xml is not in the zip."},
        {"an entry outside the folder",
         [&](Entries& e) {
             // The entry sits at the top of the zip, outside minutes-2026-03.veo/. verify prints -
             // in the file column for it.
             e.push_back({"outside.txt", "x"});
         },
         "\t-\tFAILED\tThe entry \"outside.txt\" lies outside the object's folder",
         "lies outside the object's folder"},
        {"a signature file removed",
         [&](Entries& e) {
             // Removes every entry whose name contains VEOHistorySignature.
             e.erase(std::remove_if(e.begin(), e.end(),
                                    [&](const test::ZipEntry& x) {
                                        return x.name.find("VEOHistorySignature") !=
                                               std::string::npos;
                                    }),
                     e.end());
         },
         "\t-\tFAILED\tThe object has no VEOHistorySignature file.",
         "The object has no VEOHistorySignature file."},
        {"the readme removed",
         [&](Entries& e) {
             // Only validate objects to the missing readme; verify still passes.
             e.erase(std::find_if(e.begin(), e.end(), [&](const test::ZipEntry& x) {
                 return x.name == top + "VEOReadme.txt";
             }));
         },
         "", "VEOReadme.txt is missing."},
        {"a hash of the wrong length",
         [&](Entries& e) {
             // Removing these 24 base64 characters, 18 bytes, from the recorded hash of
             // docs/minutes.txt leaves 64 − 18 = 46 bytes, which verify reports. validate passes,
             // so the schemas do not check the length.
             replaceIn(test::findEntry(e, top + "VEOContent.xml")->data, "yHA/4cpvn+vptY4jsRYr9QNd",
                       "");
         },
         "\tdocs/minutes.txt\tFAILED\tthe recorded hash value is 46 bytes long; SHA-512 gives 64",
         ""},
    };
    // The schemas are installed once; each case then rebuilds its copy from the fixture.
    installSchemas();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string object = changedMinutes(c.edit);
        EXPECT_EQ(run({"verify", object}), c.verifyFinds.empty() ? 0 : 1) << out.str();
        if (!c.verifyFinds.empty()) {
            EXPECT_TRUE(printed(c.verifyFinds)) << out.str();
        }
        const int validated = run({"validate", object});
        EXPECT_EQ(validated, c.validateFinds.empty() ? 0 : 1) << out.str() << err.str();
        if (!c.validateFinds.empty()) {
            // validate may report on either stream, so both are searched.
            EXPECT_TRUE(printed(c.validateFinds) ||
                        err.str().find(c.validateFinds) != std::string::npos)
                << out.str() << err.str();
        }
    }
}

TEST_F(V3CommandsTest, ExtractRefusesAFileWhoseHashDoesNotMatch) {
    // The first byte of docs/minutes.txt flips, so its SHA-512 no longer matches.
    const std::string object = changedMinutes([](std::vector<test::ZipEntry>& e) {
        test::findEntry(e, "minutes-2026-03.veo/docs/minutes.txt")->data[0] ^= 1;
    });
    const fs::path target = dir / "out";
    // Extract exits 1, withholds the damaged file and still writes the good ones.
    EXPECT_EQ(run({"extract", object, "-d", target.string()}), 1);
    EXPECT_TRUE(printed("does not match the SHA-512 recorded in VEOContent.xml")) << out.str();
    EXPECT_FALSE(fs::exists(target / "docs" / "minutes.txt"));
    EXPECT_TRUE(fs::exists(target / "docs" / "S-37-6-Nov.pdf"));
}

}  // namespace
}  // namespace vel::cli
