#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>

#include "cli/command.h"
#include "engine/base64_block.h"
#include "engine/file_io.h"
#include "engine/package_sniffer.h"
#include "engine/text_util.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace vel::cli {
namespace {

// Runs velpack-cli in process with a program folder, environment and terminal of the test's.
class CliTest : public ::testing::Test {
  protected:
    int run(std::vector<std::string> args) {
        out.str("");
        err.str("");
        CliContext context(out, err);
        context.resolveProgramFolder = [this](const std::optional<fs::path>& home) {
            return home ? *home : dir / "home";
        };
        context.environment = [this](const char* name) -> std::optional<std::string> {
            const auto it = environment.find(name);
            return it == environment.end() ? std::nullopt : std::optional(it->second);
        };
        context.askPassword = [this](const std::string&) { return terminalPassword; };
        return runCli(args, context);
    }
    std::string path(const char* name) const { return (dir / name).string(); }

    test::TempDir dir;
    std::ostringstream out;
    std::ostringstream err;
    std::map<std::string, std::string> environment;
    std::optional<std::string> terminalPassword;
};

TEST_F(CliTest, EncodeAndDecodeWithEachPasswordSource) {
    const std::string bytes = test::randomBytes(10000, 1);
    dir.write("doc.pdf", bytes);
    dir.write("pw.txt", "from file\r\nsecond line");

    ASSERT_EQ(run({"encode", path("doc.pdf"), path("b1"), "--compress", "--password-file",
                   path("pw.txt")}),
              0);
    EXPECT_NE(out.str().find("Completed encoding file data."), std::string::npos);
    environment["VELMORA_PASSWORD"] = "from file";
    ASSERT_EQ(run({"decode", path("b1"), path("out1.pdf"), "--compressed"}), 0);
    EXPECT_EQ(test::readFile(dir / "out1.pdf"), bytes);

    terminalPassword = "typed";
    ASSERT_EQ(run({"encode", path("doc.pdf"), path("b2"), "--compress", "--ask-password"}), 0);
    EXPECT_EQ(run({"decode", path("b2"), path("out2.pdf"), "--compressed"}), 1);
    EXPECT_EQ(err.str(),
              "Error Code: -1\n"
              "Skipped File. Incorrect password, file not compressed, or other error "
              "encountered.\n");
    EXPECT_EQ(run({"decode", path("b2"), path("out2.pdf"), "--compressed", "--ask-password"}), 0);
    EXPECT_EQ(test::readFile(dir / "out2.pdf"), bytes);
}

TEST_F(CliTest, UsageErrors) {
    dir.write("a", "a");
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"nonsense"},
        {"--bogus", "sniff", path("a")},
        {"encode", path("a")},
        {"encode", path("a"), path("b"), "--password-file", path("a")},  // needs --compress
        {"encode", path("a"), path("b"), "--wat"},
        {"sniff"},
        {"batch", path("a"), "--meta", "novalue"},
        {"batch", path("a"), "--encrypt"},
        {"batch", path("a"), "--password-file", path("a")},  // needs --encrypt
    };
    for (const auto& args : bad) {
        EXPECT_EQ(run(args), 2) << (args.empty() ? "" : args[0]);
        EXPECT_TRUE(out.str().empty());
        EXPECT_FALSE(err.str().empty());
    }
    run({"batch", path("a"), "--encrypt"});
    EXPECT_NE(err.str().find("You have chosen to Encrypt files. You must enter a password"),
              std::string::npos);
    EXPECT_EQ(run({"--help"}), 0);
    EXPECT_NE(out.str().find("batch"), std::string::npos);
    EXPECT_EQ(run({"decode", "--help"}), 0);
    EXPECT_NE(out.str().find("--password-file"), std::string::npos);
}

TEST_F(CliTest, SniffPrintsOneLinePerFile) {
    dir.write("def.xmlp",
              "<velmoraPackage><DocumentEncoding><DocumentData><!--WRFILEINCLUDE|FILEID0-->");
    dir.write("bin", std::string("<a\tb>", 5));
    EXPECT_EQ(run({"sniff", path("def.xmlp"), path("bin"), path("missing")}), 1);
    const std::string missing = path("missing");
    EXPECT_EQ(out.str().substr(0, out.str().find(missing)),
              path("def.xmlp") + "\tcapable=yes\tembedded=no\troot=velmoraPackage\tveo=no\n" +
                  path("bin") + "\tcapable=no\tembedded=no\troot=a\tveo=no\n");
    EXPECT_EQ(out.str().substr(out.str().find(missing)).rfind(missing + "\terror=", 0), 0u);
}

TEST_F(CliTest, BatchPackagesEveryFileAndDecodesBack) {
    const std::string bytes = test::randomBytes(70000, 2);
    dir.write("in/minutes.pdf", bytes);
    dir.write("in/notes.txt", "notes");
    environment["VELMORA_PASSWORD"] = "pw";
    ASSERT_EQ(run({"--home", path("prog"), "batch", path("in/minutes.pdf"), path("in/notes.txt"),
                   path("in/notes.txt"), "--meta", "Title=A & B \"x\"", "--encrypt"}),
              0)
        << err.str();
    const fs::path built = dir / "prog" / "xmlexport" / "minutes.pdf.xmlp";
    const engine::SniffResult kind = engine::SniffPackageFile(built);
    EXPECT_TRUE(kind.holdsEmbeddedData);
    EXPECT_NE(out.str().find("Number of files to process: 2"), std::string::npos);
    EXPECT_NE(out.str().find("<meta name=\"Title\" content=\"A &amp; B &quot;x&quot;\"/>"),
              std::string::npos);

    const std::string text = test::readFile(built);
    dir.write("block", engine::TextBetween(text, "<DocumentData>", "</DocumentData>").text);
    ASSERT_EQ(run({"decode", path("block"), path("back.pdf"), "--compressed"}), 0);
    EXPECT_EQ(test::readFile(dir / "back.pdf"), bytes);

    EXPECT_EQ(run({"batch", path("in/gone.txt"), "-o", path("o2")}), 1);
    EXPECT_NE(out.str().find("Number of files that failed: 1"), std::string::npos);
}

TEST_F(CliTest, ConvertLeavesOtherFilesAlone) {
    dir.write("old.xmlp", "<quillbinder><meta>m</meta><!-- WRENFDEMBEDFILEabcWRENFDEMBEDFILE -->");
    dir.write("new.xmlp", "<velmoraPackage/>");
    EXPECT_EQ(run({"--home", path("prog"), "convert", path("old.xmlp"), path("new.xmlp")}), 1);
    EXPECT_NE(out.str().find("Package converted successfully."), std::string::npos);
    EXPECT_EQ(test::readFile(dir / "new.xmlp"), "<velmoraPackage/>");
    EXPECT_NE(err.str().find("new.xmlp is not a first-generation package"), std::string::npos);
    EXPECT_EQ(engine::SniffPackageFile(dir / "old.xmlp").rootName, "velmoraPackage");
    EXPECT_EQ(run({"--home", path("prog"), "convert", path("old.xmlp")}), 1);
}

TEST_F(CliTest, SplitListsTheCarriedFiles) {
    dir.write("in/a.txt", "hello");
    ASSERT_EQ(run({"--home", path("prog"), "batch", path("in/a.txt"), "--meta", "k=v"}), 0);
    const std::string package = path("prog/xmlexport/a.txt.xmlp");
    const fs::path temp = dir / "prog" / "~tmp" / "~WRTMP";
    ASSERT_EQ(run({"--home", path("prog"), "split", package, "-o", path("def.xml")}), 0);
    EXPECT_EQ(out.str(), "WRFILEINCLUDE|FILEID0\t" + path("in/a.txt") + "\t" + temp.string() +
                             "\t" + std::to_string(engine::encodeBlock("hello").size()) + "\n");
    EXPECT_FALSE(fs::exists(temp));
    EXPECT_NE(test::readFile(dir / "def.xml").find("<!--WRFILEINCLUDE|FILEID0-->"),
              std::string::npos);

    ASSERT_EQ(run({"--home", path("prog"), "split", package, "-o", path("def.xml"), "--keep-temp"}),
              0);
    EXPECT_EQ(test::readFile(temp), engine::encodeBlock("hello"));
    EXPECT_EQ(run({"--home", path("prog"), "split", path("in/a.txt"), "-o", path("x.xml")}), 1);
    EXPECT_FALSE(fs::exists(dir / "x.xml"));
}

TEST_F(CliTest, ListAndTemplateOpenFilesAsTheEditorDoes) {
    dir.write("in/a.txt", "hello");
    dir.write("in/b.txt", "world");
    environment["VELMORA_PASSWORD"] = "pw";
    ASSERT_EQ(
        run({"--home", path("prog"), "batch", path("in/a.txt"), "--meta", "k=v", "--encrypt"}), 0);
    ASSERT_EQ(run({"--home", path("prog"), "batch", path("in/b.txt"), "--meta", "k=v"}), 0);
    const std::string a = path("prog/xmlexport/a.txt.xmlp");
    const std::string b = path("prog/xmlexport/b.txt.xmlp");
    ASSERT_EQ(run({"--home", path("prog"), "list", a, b}), 0) << err.str();
    const std::string listing = out.str();
    const std::string aLines = a + "\tkind=native\tstate=opened package\tfiles=1\n\t" +
                               path("in/a.txt") + "\tcompression=zip+password\tsize=";
    EXPECT_EQ(listing.substr(0, aLines.size()), aLines);
    EXPECT_EQ(listing.substr(listing.find(b)),
              b + "\tkind=native\tstate=opened package\tfiles=1\n\t" + path("in/b.txt") +
                  "\tcompression=none\tsize=" +
                  std::to_string(engine::encodeBlock("world").size()) + "\n");
    EXPECT_TRUE(fs::is_empty(dir / "prog" / "~tmp")) << "list leaves no data files behind";

    dir.write("old.xmlp", "<quillbinder><!-- WRENFDEMBEDFILEWRENFDEMBEDFILE --></quillbinder>");
    dir.write("bad.xmlp", "<velmoraPackage><DocumentEncoding>");
    EXPECT_EQ(run({"--home", path("prog"), "list", path("old.xmlp"), path("bad.xmlp")}), 1);
    EXPECT_NE(err.str().find("first-generation"), std::string::npos);
    EXPECT_NE(err.str().find("Unable to open the specified document."), std::string::npos);
    EXPECT_EQ(test::readFile(dir / "old.xmlp"),
              "<quillbinder><!-- WRENFDEMBEDFILEWRENFDEMBEDFILE --></quillbinder>");

    ASSERT_EQ(run({"--home", path("prog"), "template", b, "-o", path("t")}), 0) << err.str();
    const std::string templ = test::readFile(dir / "t.xmlt");
    EXPECT_EQ(templ.find("DocumentEncoding"), std::string::npos);
    EXPECT_NE(templ.find("<meta name=\"k\" content=\"v\"/>"), std::string::npos);
}

TEST_F(CliTest, TemplateWritesTheModelWithoutEntries) {
    dir.write(
        "d.xmlp",
        "<velmoraPackage><PackageMetadata><!-- add a <DocumentEncoding> per file -->"
        "<meta name=\"a\" content=\"b\"/></PackageMetadata><DocumentEncoding>"
        "<EncodingMetadata><FileIdentifier>/x</FileIdentifier></EncodingMetadata>"
        "<DocumentData/></DocumentEncoding><meta name=\"c\" content=\"d\"/></velmoraPackage>");
    ASSERT_EQ(run({"--home", path("prog"), "template", path("d.xmlp"), "-o", path("t")}), 0)
        << err.str();
    EXPECT_EQ(
        test::readFile(dir / "t.xmlt"),
        "\r\n\r\n<velmoraPackage>\r\n  <PackageMetadata>\r\n    <!-- add a <DocumentEncoding> "
        "per file -->\r\n    <meta name=\"a\" content=\"b\"/>\r\n  </PackageMetadata>\r\n"
        "  <meta name=\"c\" content=\"d\"/>\r\n</velmoraPackage>\r\n");

    // A document nested past the limit is refused, not written.
    std::string deep = "<velmoraPackage>";
    for (int i = 0; i < 100000; ++i) {
        deep += "<e>";
    }
    for (int i = 0; i < 100000; ++i) {
        deep += "</e>";
    }
    dir.write("deep.xmlp", deep + "</velmoraPackage>");
    EXPECT_EQ(run({"--home", path("prog"), "template", path("deep.xmlp"), "-o", path("deep")}), 1);
    EXPECT_NE(err.str().find("more than 1000 levels deep"), std::string::npos) << err.str();
    EXPECT_FALSE(fs::exists(dir / "deep.xmlt"));
}

// The real binary, as a script would run it.
TEST(CliBinary, RunsFromTheShell) {
    test::TempDir dir;
    dir.write("a.txt", "hello");
    const std::string command = std::string(VEL_CLI_BINARY) + " --home '" + dir.path().string() +
                                "' batch '" + (dir / "a.txt").string() + "' --meta k=v";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[4096];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        output.append(buffer, n);
    }
    EXPECT_EQ(pclose(pipe), 0);
    EXPECT_NE(output.find("Number of packages built: 1"), std::string::npos);
    EXPECT_TRUE(fs::exists(dir / "xmlexport" / "a.txt.xmlp"));
}

}  // namespace
}  // namespace vel::cli
