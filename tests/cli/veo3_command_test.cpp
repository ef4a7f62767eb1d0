/*
 * Runs the command-line front end on the veo3 command and checks the signed VEO zip it writes. It
 * unzips the zip, parses its XML and verifies each signature with OpenSSL, so the checks do not
 * depend on the writer's own reading code. Veo3Test gives each test a fresh folder holding one
 * shared signing key and its password files. buildPackage makes a three-file input package, and
 * leftovers lists any stray files the folder holds afterwards. The success tests look at entry
 * order, content, hashes, metadata and signatures. The failure tests check that a refusal, an
 * interrupt or a full disk leaves an existing object unchanged and leaves no scratch file.
 */
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/x509.h>
#include <zip.h>

#include <map>
#include <pugixml.hpp>

#include "cli_runner.h"
#include "engine/file_io.h"
#include "support/temp_dir.h"
#include "support/throwaway_key.h"
#include "vers/v3_writer.h"

namespace fs = std::filesystem;

namespace vel::cli {
namespace {

// Decodes one Base64 string with OpenSSL, which expects a single run of Base64 with no line
// breaks. The output buffer starts at the input's length, which is always enough because decoding
// shrinks the data.
std::string decodeBase64(const std::string& text) {
    std::string out(text.size(), '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    // The padding comes back as zero bytes.
    const std::size_t padding = text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0;
    // EVP_DecodeBlock counts whole 3-byte groups, pad bytes included, so the pad count is
    // subtracted. Example: "YQ==" gives n = 3 and padding = 2, leaving 1 byte. A negative n,
    // meaning undecodable input, yields an empty string.
    out.resize(n < 0 ? 0 : static_cast<std::size_t>(n) - padding);
    return out;
}

// Hashes data with the given digest and returns the hash as Base64, the form the object's
// HashValue elements hold.
std::string digestBase64(const std::string& data, const EVP_MD* md) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest, &length, md, nullptr);
    // Room for the Base64 text plus the NUL that EVP_EncodeBlock writes. For SHA-512, length is
    // 64, so 4 * 22 + 1 = 89 bytes, and the resize then trims this to the 88 characters returned.
    std::string out(4 * ((length + 2) / 3) + 1, '\0');
    out.resize(static_cast<std::size_t>(EVP_EncodeBlock(
        reinterpret_cast<unsigned char*>(out.data()), digest, static_cast<int>(length))));
    return out;
}

// Every entry of a zip, read with an unzip of its own, in the order the zip holds them.
std::vector<std::pair<std::string, std::string>> readZip(const fs::path& path) {
    int error = 0;
    // ZIP_CHECKCONS makes libzip check the central directory against the local headers, so an
    // inconsistent zip fails here and the test is marked failed.
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (archive == nullptr) {
        ADD_FAILURE() << "not a zip: " << path << " error " << error;
        return {};
    }
    std::vector<std::pair<std::string, std::string>> entries;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st);
        // Each entry must be stored uncompressed. The test reports any entry that is not but keeps
        // reading.
        EXPECT_EQ(st.comp_method, ZIP_CM_STORE) << st.name;
        std::string data(static_cast<std::size_t>(st.size), '\0');
        zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
        EXPECT_EQ(zip_fread(file, data.data(), data.size()), static_cast<zip_int64_t>(data.size()));
        zip_fclose(file);
        entries.emplace_back(st.name, data);
    }
    zip_close(archive);
    return entries;
}

// Checks one signature file against the bytes it claims to sign. It uses the public key of the
// first Certificate in the chain. Unparsable XML or an undecodable certificate gives false, not a
// test failure.
bool signatureHolds(const std::string& signatureXml, const std::string& signedBytes) {
    pugi::xml_document doc;
    if (!doc.load_string(signatureXml.c_str())) {
        return false;
    }
    const pugi::xml_node block = doc.child("vers:SignatureBlock");
    const std::string algorithm = block.child_value("vers:SignatureAlgorithm");
    const std::string signature = decodeBase64(block.child_value("vers:Signature"));
    const std::string der =
        decodeBase64(block.child("vers:CertificateChain").child_value("vers:Certificate"));
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    // d2i_X509 advances p, which is why p is a copy and the decoded der string stays untouched.
    X509* certificate = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
    if (certificate == nullptr) {
        return false;
    }
    EVP_PKEY* key = X509_get_pubkey(certificate);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // Only the exact text "SHA256withRSA" selects SHA-256. Any other algorithm name, or a missing
    // one, is verified with SHA-512.
    const EVP_MD* md = algorithm == "SHA256withRSA" ? EVP_sha256() : EVP_sha512();
    const bool ok = EVP_DigestVerifyInit(ctx, nullptr, md, nullptr, key) == 1 &&
                    EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(signature.data()),
                                     signature.size(),
                                     reinterpret_cast<const unsigned char*>(signedBytes.data()),
                                     signedBytes.size()) == 1;
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);
    X509_free(certificate);
    return ok;
}

// The fixture's dir, run, out, err and environment come from CliRunner. The tests below use them
// as a fresh folder, the command call, its captured streams and extra environment variables.
class Veo3Test : public ::testing::Test, public test::CliRunner {
  protected:
    // Full path of a name inside the test folder, as a string ready to pass as a command argument.
    std::string path(const char* name) const { return (dir / name).string(); }

    void SetUp() override {
        // One key for the whole suite: making RSA keys is slow.
        static const std::string keyBytes = [] {
            test::TempDir keys;
            test::writeThrowawayKey(keys / "k.p12", "key secret");
            return test::readFile(keys / "k.p12");
        }();
        // Each test's folder gets its own copy of the cached key bytes, so a test that damages or
        // links the key cannot affect another test.
        dir.write("signer.p12", keyBytes);
        // key.pw holds the password the key was made with, and files.pw holds the one buildPackage
        // protects secret.bin with. wrong.pw matches neither, for the failure cases.
        dir.write("key.pw", "key secret\n");
        dir.write("wrong.pw", "not it\n");
        dir.write("files.pw", "files secret\n");
        fs::create_directories(dir / "home");
    }

    // A package of three files: plain, compressed, and compressed with a password.
    std::string buildPackage() {
        // The ampersand and angle brackets exercise XML escaping. The 50000 identical bytes give
        // compression something to do, and the 70000 random bytes make up the file that is
        // encrypted.
        dir.write("in/plain.txt", "plain text & <markup>\n");
        dir.write("in/zipped.csv", std::string(50000, 'z'));
        dir.write("in/secret.bin", test::randomBytes(70000, 7));
        // "Project Code" is not one of the standard terms, so it ends up among the object's own
        // terms (see the check on own:Project_x20_Code).
        dir.write("t.xmlt",
                  "<velmoraPackage><PackageMetadata>"
                  "<meta name=\"title\" content=\"Board minutes\"/>"
                  "<meta name=\"creator\" content=\"Records Office\"/>"
                  "<meta name=\"date\" content=\"2026-03-31\"/>"
                  "<meta name=\"Project Code\" content=\"PX-7\"/>"
                  "</PackageMetadata></velmoraPackage>");
        // zipped.csv is only compressed and secret.bin is only encrypted with the files.pw
        // password, so the package holds one of each kind of stored file.
        const int built =
            run({"build", path("t.xmlt"), "-o", path("pkg.xmlp"), "--add", path("in/plain.txt"),
                 "--add", path("in/zipped.csv"), "--add", path("in/secret.bin"), "--compress-only",
                 path("in/zipped.csv"), "--encrypt-only", path("in/secret.bin"), "--password-file",
                 path("files.pw")});
        EXPECT_EQ(built, 0) << out.str() << err.str();
        // The package path is returned even when the build failed. The EXPECT above has already
        // marked the test failed.
        return path("pkg.xmlp");
    }

    // What is in the folder besides the files a test made: scratch files left over.
    std::vector<std::string> leftovers(const std::vector<std::string>& expected) {
        std::vector<std::string> extra;
        // Looks only at the top level of the folder. A scratch file left inside a subfolder such
        // as in/ would go unnoticed.
        for (const auto& item : fs::directory_iterator(dir.path())) {
            const std::string name = item.path().filename().string();
            if (std::find(expected.begin(), expected.end(), name) == expected.end()) {
                extra.push_back(name);
            }
        }
        return extra;
    }
};

TEST_F(Veo3Test, PackageOfThreeFilesBecomesASignedObject) {
    const std::string package = buildPackage();
    // --password-file is needed because secret.bin in the package is encrypted. --history-event
    // supplies the text checked in VEOHistory.xml below.
    ASSERT_EQ(run({"veo3", package, "-o", path("minutes"), "--sign", path("signer.p12"),
                   "--key-password-file", path("key.pw"), "--password-file", path("files.pw"),
                   "--history-event", "Made for the board's records"}),
              0)
        << err.str();
    // An -o without the extension gets ".veo.zip" appended, and the command prints only the final
    // path.
    const fs::path object = dir / "minutes.veo.zip";
    EXPECT_EQ(out.str(), object.string() + "\n");

    const auto entries = readZip(object);
    // operator[] on a missing name inserts an empty string, so a missing entry shows up as a
    // mismatch with empty data rather than as a crash.
    std::map<std::string, std::string> byName(entries.begin(), entries.end());
    const std::string top = "minutes.veo/";
    for (const auto& [name, data] : entries) {
        EXPECT_TRUE(name.starts_with(top)) << name;
    }
    // Content first, its hashes then, signatures last.
    ASSERT_EQ(entries.size(), 3u + 5u);
    // The three content files come first, at indexes 0 to 2, so the content XML is the fourth
    // entry.
    EXPECT_EQ(entries[3].first, top + "VEOContent.xml");
    EXPECT_EQ(entries.back().first, top + "VEOHistorySignature1.xml");
    EXPECT_EQ(byName[top + "VEOReadme.txt"], vers::v3Readme());
    // Pins the readme's exact length, so any edit to its text breaks this test on purpose.
    EXPECT_EQ(vers::v3Readme().size(), 5062u) << "the size the office's checker expects";

    const std::map<std::string, std::string> originals = {
        {"plain.txt", test::readFile(dir / "in/plain.txt")},
        {"zipped.csv", test::readFile(dir / "in/zipped.csv")},
        {"secret.bin", test::readFile(dir / "in/secret.bin")}};
    const std::string content = byName[top + "VEOContent.xml"];
    pugi::xml_document doc;
    // pugixml needs a NUL-terminated buffer, which c_str() supplies from the entry's bytes.
    ASSERT_TRUE(doc.load_string(content.c_str()));
    const pugi::xml_node root = doc.child("vers:VEOContent");
    EXPECT_STREQ(root.child_value("vers:HashFunctionAlgorithm"), "SHA-512");
    const pugi::xml_node io = root.child("vers:InformationObject");
    EXPECT_STREQ(io.child_value("vers:InformationObjectType"), "Record");
    const pugi::xml_node description =
        io.child("vers:MetadataPackage").child("rdf:RDF").child("rdf:Description");
    EXPECT_STREQ(description.child_value("dcterms:title"), "Board minutes");
    EXPECT_STREQ(description.child_value("dcterms:creator"), "Records Office");
    EXPECT_STREQ(description.child_value("dcterms:date"), "2026-03-31");
    // A name of no AGLS term is kept, blank and all, under the object's own terms.
    EXPECT_STREQ(description.child_value("own:Project_x20_Code"), "PX-7");
    // Each piece's label is the original file name, and its PathName points to the zip entry. The
    // entry must hold the original bytes, so compressed and encrypted inputs are stored unpacked
    // and decrypted.
    std::size_t pieces = 0;
    for (pugi::xml_node piece : io.children("vers:InformationPiece")) {
        ++pieces;
        const std::string label = piece.child_value("vers:Label");
        const pugi::xml_node file = piece.child("vers:ContentFile");
        const std::string pathName = file.child_value("vers:PathName");
        ASSERT_TRUE(originals.count(label)) << label;
        EXPECT_EQ(byName[top + pathName], originals.at(label)) << label;
        // The hash is SHA-512 over the original bytes, matching the HashFunctionAlgorithm checked
        // above.
        EXPECT_EQ(file.child_value("vers:HashValue"),
                  digestBase64(originals.at(label), EVP_sha512()));
    }
    EXPECT_EQ(pieces, 3u);

    const std::string history = byName[top + "VEOHistory.xml"];
    EXPECT_NE(history.find("<vers:EventType>Created</vers:EventType>"), std::string::npos);
    EXPECT_NE(history.find("Made for the board's records"), std::string::npos);
    // The last check swaps the signed bytes and must fail, which shows each signature is bound to
    // its own file and not merely well formed.
    EXPECT_TRUE(signatureHolds(byName[top + "VEOContentSignature1.xml"], content));
    EXPECT_TRUE(signatureHolds(byName[top + "VEOHistorySignature1.xml"], history));
    EXPECT_FALSE(signatureHolds(byName[top + "VEOHistorySignature1.xml"], content));
}

// Two keys sign twice each; SHA-256 is used throughout when asked.
TEST_F(Veo3Test, EachKeySignsContentAndHistory) {
    dir.write("in/a.txt", "a");
    // A second key with an empty password and a 1024-bit key, whose certificate names "Second
    // Signer".
    test::writeThrowawayKey(dir / "second.p12", "", "Second Signer", 1024);
    // The password of the first key comes from this variable.
    environment["VELMORA_KEY_PASSWORD"] = "key secret";
    // As the "follows the --sign" failure case shows, a key-password option belongs to the --sign
    // before it. Here /dev/null gives the second key its empty password.
    ASSERT_EQ(
        run({"veo3", "--from-dir", path("in"), "--meta", "Title=Two", "--meta", "Creator=Me",
             "--meta", "Date=2026-12-13", "-o", path("two.veo.zip"), "--sign", path("signer.p12"),
             "--sign", path("second.p12"), "--key-password-file", "/dev/null", "--hash", "sha256"}),
        0)
        << err.str();
    const auto entries = readZip(dir / "two.veo.zip");
    std::map<std::string, std::string> byName(entries.begin(), entries.end());
    const std::string content = byName["two.veo/VEOContent.xml"];
    // With --hash sha256, the file hash is the SHA-256 of the single byte "a" in Base64.
    EXPECT_NE(content.find("<vers:HashValue>" + digestBase64("a", EVP_sha256())),
              std::string::npos);
    for (const char* n : {"1", "2"}) {
        const std::string signature =
            byName[std::string("two.veo/VEOContentSignature") + n + ".xml"];
        // Signature N is made with the Nth --sign key. Both keys sign both the content and the
        // history, using SHA-256 throughout.
        EXPECT_NE(signature.find("SHA256withRSA"), std::string::npos);
        EXPECT_TRUE(signatureHolds(signature, content)) << n;
        EXPECT_TRUE(signatureHolds(byName[std::string("two.veo/VEOHistorySignature") + n + ".xml"],
                                   byName["two.veo/VEOHistory.xml"]))
            << n;
    }
    EXPECT_NE(byName["two.veo/VEOContentSignature2.xml"].find("CN=Second Signer"),
              std::string::npos);
}

TEST_F(Veo3Test, FolderKeepsItsTreeAndMetadata) {
    dir.write("in/top.txt", "top");
    dir.write("in/sub/deeper/b.txt", "b");
    // A non-ASCII name with a space must come through byte for byte as a zip entry name.
    dir.write("in/sub/é ü.txt", "accents");
    environment["VELMORA_KEY_PASSWORD"] = "key secret";
    // The metadata names differ in case ("creator", "DATE") and still map onto the dcterms terms.
    // "2nd name" starts with a digit and has a blank, which the next checks show being made into
    // an XML name.
    ASSERT_EQ(run({"veo3", "--from-dir", path("in"), "--meta", "Title=A & B <c>", "--meta",
                   "Rights=Open", "--meta", "2nd name=kept", "--meta", "creator=Me", "--meta",
                   "DATE=2026", "-o", path("folder.veo.zip"), "--sign", path("signer.p12")}),
              0)
        << err.str();
    const auto entries = readZip(dir / "folder.veo.zip");
    std::map<std::string, std::string> byName(entries.begin(), entries.end());
    // Files from --from-dir sit under content/, keeping their subfolders.
    EXPECT_EQ(byName["folder.veo/content/sub/deeper/b.txt"], "b");
    EXPECT_EQ(byName["folder.veo/content/sub/é ü.txt"], "accents");
    EXPECT_EQ(byName["folder.veo/content/top.txt"], "top");
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(byName["folder.veo/VEOContent.xml"].c_str()));
    const pugi::xml_node description = doc.select_node("//rdf:Description").node();
    EXPECT_STREQ(description.child_value("dcterms:title"), "A & B <c>");
    EXPECT_STREQ(description.child_value("dcterms:rights"), "Open");
    // A leading underscore is added before the digit, and the blank becomes _x20_.
    EXPECT_STREQ(description.child_value("own:_2nd_x20_name"), "kept");
    EXPECT_NE(byName["folder.veo/VEOContent.xml"].find("<vers:Label>sub/deeper/b.txt</vers:Label>"),
              std::string::npos);
}

// Every refusal and failure leaves the target as it was and no scratch file beside it.
TEST_F(Veo3Test, FailuresLeaveNothingBehind) {
    const std::string package = buildPackage();
    // inside.veo.zip lies within the folder being packed, so writing the output there would
    // overwrite one of its own inputs.
    dir.write("in/inside.veo.zip", "x");
    dir.write("old.veo.zip", "previous object");
    // linked/ holds a symbolic link, which --from-dir refuses. link.txt at the top level only has
    // to survive untouched.
    fs::create_symlink(dir / "in/plain.txt", dir / "link.txt");
    dir.write("linked/a.txt", "a");
    fs::create_symlink(dir / "in/plain.txt", dir / "linked/l.txt");
    const std::vector<std::string> made = {"in",          "t.xmlt",   "pkg.xmlp", "signer.p12",
                                           "key.pw",      "wrong.pw", "files.pw", "home",
                                           "old.veo.zip", "link.txt", "linked"};
    // why labels a failing case. status is the expected exit code: 2 for refusals of the command
    // line or its targets, 1 for failures found while working. message is text that must appear on
    // standard error.
    struct Case {
        const char* why;
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    const std::string key = path("signer.p12");
    const std::vector<Case> cases = {
        {"wrong key password",
         {"veo3", package, "-o", path("old.veo.zip"), "--sign", key, "--key-password-file",
          path("wrong.pw"), "--password-file", path("files.pw")},
         1,
         "The password does not open the key file"},
        {"no password for the protected file",
         {"veo3", package, "-o", path("old.veo.zip"), "--sign", key, "--key-password-file",
          path("key.pw")},
         1,
         "is protected: its password is needed"},
        {"wrong password for the protected file",
         {"veo3", package, "-o", path("old.veo.zip"), "--sign", key, "--key-password-file",
          path("key.pw"), "--password-file", path("wrong.pw")},
         1,
         "The password does not open the protected file"},
        {"output over the package (through a link)",
         {"veo3", package, "-o", path("p.veo.zip"), "--sign", key, "--key-password-file",
          path("key.pw")},
         2,
         "Refusing to write"},
        {"output over the key (through a link)",
         {"veo3", package, "-o", path("k.veo.zip"), "--sign", path("k.veo.zip")},
         2,
         "Refusing to write"},
        {"output over a file of the folder",
         {"veo3", "--from-dir", path("in"), "-o", path("in/inside.veo.zip"), "--sign", key,
          "--key-password-file", path("key.pw")},
         2,
         "Refusing to write"},
        {"a link in the folder",
         {"veo3", "--from-dir", path("linked"), "-o", path("old.veo.zip"), "--sign", key,
          "--key-password-file", path("key.pw")},
         1,
         "holds a link"},
        {"metadata the office requires",
         {"veo3", "--from-dir", path("in"), "--meta", "Title=t", "-o", path("old.veo.zip"),
          "--sign", key, "--key-password-file", path("key.pw")},
         1,
         "Creator, Date are missing"},
        {"no key", {"veo3", package, "-o", path("old.veo.zip")}, 2, "--sign"},
        {"key password option before any key",
         {"veo3", package, "-o", path("old.veo.zip"), "--ask-key-password", "--sign", key},
         2,
         "follows the --sign"},
    };
    // These links make the outputs k.veo.zip and p.veo.zip resolve to the key and to the package,
    // so writing through them would overwrite an input.
    fs::create_symlink(dir / "signer.p12", dir / "k.veo.zip");
    fs::create_symlink(dir / "pkg.xmlp", dir / "p.veo.zip");
    std::vector<std::string> all = made;
    all.push_back("k.veo.zip");
    all.push_back("p.veo.zip");
    // Every case runs against the same folder, so any leftover file or change to old.veo.zip from
    // one case would also fail the later ones.
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.args), c.status) << c.why << "\n" << err.str();
        EXPECT_NE(err.str().find(c.message), std::string::npos) << c.why << "\n" << err.str();
        // Most cases target old.veo.zip, so a write that was started and then dropped would show
        // up here as changed content.
        EXPECT_EQ(test::readFile(dir / "old.veo.zip"), "previous object") << c.why;
        EXPECT_EQ(leftovers(all), std::vector<std::string>()) << c.why;
    }
}

// Ctrl-C between two files stops the write: the previous object stays, no scratch file.
TEST_F(Veo3Test, InterruptLeavesThePreviousObject) {
    for (const char* name : {"in/a.txt", "in/b.txt", "in/c.txt"}) {
        dir.write(name, name);
    }
    dir.write("old.veo.zip", "previous object");
    environment["VELMORA_KEY_PASSWORD"] = "key secret";
    // CliRunner's hook makes the second cancellation poll report an interrupt, so the command
    // stops after work has begun but before the object is finished.
    interruptAtPoll(2);
    EXPECT_EQ(run({"veo3", "--from-dir", path("in"), "--meta", "Title=x", "--meta", "Creator=y",
                   "--meta", "Date=2026", "-o", path("old.veo.zip"), "--sign", path("signer.p12")}),
              kExitInterrupted);
    EXPECT_NE(err.str().find("user requested cancel"), std::string::npos) << err.str();
    // The interrupt must leave the existing object with its old content.
    EXPECT_EQ(test::readFile(dir / "old.veo.zip"), "previous object");
    EXPECT_EQ(
        leftovers({"in", "old.veo.zip", "signer.p12", "key.pw", "wrong.pw", "files.pw", "home"}),
        std::vector<std::string>());
}

TEST_F(Veo3Test, FullDiskLeavesThePreviousObject) {
    dir.write("in/big.bin", test::randomBytes(300000, 3));
    dir.write("old.veo.zip", "previous object");
    environment["VELMORA_KEY_PASSWORD"] = "key secret";
    {
        // Writes are made to fail once 100000 bytes have gone out, well short of the 300000-byte
        // input. The scope limits this to the one run.
        const test::DiskFullAfter full(100000);
        EXPECT_EQ(
            run({"veo3", "--from-dir", path("in"), "--meta", "Title=x", "--meta", "Creator=y",
                 "--meta", "Date=2026", "-o", path("old.veo.zip"), "--sign", path("signer.p12")}),
            1);
        // A failed write exits with 1 and reports "Cannot write" on standard error.
        EXPECT_NE(err.str().find("Cannot write"), std::string::npos) << err.str();
    }
    // Checked after the scope ends, once writes work again, so reading the file is not affected by
    // the simulated full disk.
    EXPECT_EQ(test::readFile(dir / "old.veo.zip"), "previous object");
    EXPECT_EQ(
        leftovers({"in", "old.veo.zip", "signer.p12", "key.pw", "wrong.pw", "files.pw", "home"}),
        std::vector<std::string>());
}

}  // namespace
}  // namespace vel::cli
