#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <pugixml.hpp>
#include <sstream>

#include "cli/command.h"
#include "engine/base64_block.h"
#include "engine/file_io.h"
#include "engine/package_sniffer.h"
#include "engine/text_util.h"
#include "engine/zip_step.h"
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
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--home"}, {"--home", "--help"}, {"--home", "", "sniff"}}) {
        EXPECT_EQ(run(args), 2);
        EXPECT_EQ(err.str().rfind("velpack-cli: --home needs a value: the program folder.\n", 0),
                  0u)
            << err.str();
    }
    run({"batch", path("a"), "--encrypt"});
    EXPECT_NE(err.str().find("You have chosen to Encrypt files. You must enter a password"),
              std::string::npos);
    EXPECT_EQ(run({"--help"}), 0);
    EXPECT_NE(out.str().find("batch"), std::string::npos);
    EXPECT_EQ(run({"decode", "--help"}), 0);
    EXPECT_NE(out.str().find("--password-file"), std::string::npos);
    for (const char* command : {"sniff", "list", "split", "template"}) {
        EXPECT_EQ(run({command, "--help"}), 0);
        EXPECT_NE(out.str().find("TAB, CR, LF and\nbackslash as \\t, \\r, \\n and \\\\"),
                  std::string::npos)
            << command;
    }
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
    EXPECT_EQ(out.str().find("Continuing with open."), std::string::npos);
    EXPECT_TRUE(out.str().ends_with("Package conversion complete.\n")) << out.str();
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

TEST_F(CliTest, SplitPutsTheDefinitionInPlaceOnlyWhenWhole) {
    dir.write("in/a.txt", "hello");
    ASSERT_EQ(run({"--home", path("prog"), "batch", path("in/a.txt"), "--meta", "k=v"}), 0);
    const std::string package = path("prog/xmlexport/a.txt.xmlp");
    const fs::path definition = dir.write("def.xml", "previous");
    fs::permissions(definition, fs::perms(0600), fs::perm_options::replace);
    {
        // Room for the data file, not for the definition.
        const test::DiskFullAfter full(engine::encodeBlock("hello").size() + 10);
        EXPECT_EQ(run({"--home", path("prog"), "split", package, "-o", definition.string()}), 1);
    }
    EXPECT_EQ(out.str(), "");
    EXPECT_NE(err.str().find(std::strerror(ENOSPC)), std::string::npos) << err.str();
    EXPECT_EQ(err.str().find("Packaged files found"), std::string::npos) << err.str();
    EXPECT_EQ(test::readFile(definition), "previous");
    EXPECT_TRUE(fs::is_empty(dir / "prog" / "~tmp"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3)
        << "no scratch file beside the definition";

    ASSERT_EQ(run({"--home", path("prog"), "split", package, "-o", definition.string()}), 0);
    EXPECT_NE(test::readFile(definition).find("<!--WRFILEINCLUDE|FILEID0-->"), std::string::npos);
    EXPECT_EQ(fs::status(definition).permissions() & fs::perms::all, fs::perms(0600));
}

TEST_F(CliTest, FilesAtScratchNamesAreNotTheCommandsToDelete) {
    const std::string bytes = test::randomBytes(5000, 3);
    dir.write("notes.~tmp", bytes);
    ASSERT_EQ(run({"encode", path("notes.~tmp"), path("notes"), "--compress"}), 0) << err.str();
    EXPECT_EQ(test::readFile(dir / "notes.~tmp"), bytes);

    dir.write("out.txt.~tmp", "unrelated");
    ASSERT_EQ(run({"decode", path("notes"), path("out.txt"), "--compressed"}), 0) << err.str();
    EXPECT_EQ(test::readFile(dir / "out.txt"), bytes);
    EXPECT_EQ(test::readFile(dir / "out.txt.~tmp"), "unrelated");
}

TEST_F(CliTest, ConvertNamesALeftoverBackup) {
    const std::string original = "<quillbinder><!-- WRENFDEMBEDFILEabcWRENFDEMBEDFILE -->";
    dir.write("old.xmlp", original);
    ASSERT_EQ(run({"--home", path("prog"), "convert", path("old.xmlp"), "--keep-backup"}), 0);
    EXPECT_EQ(run({"--home", path("prog"), "convert", path("old.xmlp")}), 1);
    EXPECT_NE(
        err.str().find(path("old.xmlp") + ": a backup from an earlier conversion is still at " +
                       path("old.xmlp.bak") + "."),
        std::string::npos)
        << err.str();
    EXPECT_EQ(test::readFile(dir / "old.xmlp.bak"), original);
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

// A package of an empty file carries that file: list and split both show it, zero bytes long.
TEST_F(CliTest, EmptyFileIsListedAndSplit) {
    dir.write("in/empty.txt", "");
    ASSERT_EQ(run({"--home", path("prog"), "batch", path("in/empty.txt"), "--meta", "k=v"}), 0)
        << out.str();
    const std::string package = path("prog/xmlexport/empty.txt.xmlp");
    ASSERT_EQ(run({"--home", path("prog"), "list", package}), 0) << err.str();
    EXPECT_EQ(out.str(), package + "\tkind=native\tstate=opened package\tfiles=1\n\t" +
                             path("in/empty.txt") + "\tcompression=none\tsize=0\n");
    ASSERT_EQ(run({"--home", path("prog"), "split", package, "-o", path("def.xml")}), 0)
        << err.str();
    EXPECT_EQ(out.str(), "WRFILEINCLUDE|FILEID0\t" + path("in/empty.txt") + "\t" +
                             (dir / "prog" / "~tmp" / "~WRTMP").string() + "\t0\n");
}

// A built native package of the given entries (identifier as written in the XML, bytes),
// laid out as the engine writes packages, with `tail` in place of its closing lines.
std::string builtPackage(const std::vector<std::pair<std::string, std::string>>& entries,
                         const std::string& tail = "</velmoraPackage>") {
    std::string text =
        "<?xml version=\"1.0\" ?>\r\n<velmoraPackage>\r\n<PackageMetadata><meta name=\"k\" "
        "content=\"v\"/></PackageMetadata>\r\n";
    for (const auto& [identifier, bytes] : entries) {
        text +=
            "<DocumentEncoding>\r\n<DocumentMetadata></DocumentMetadata>\r\n"
            "<EncodingMetadata>\r\n<FileIdentifier>" +
            identifier + "</FileIdentifier>\r\n</EncodingMetadata>\r\n<DocumentData>" +
            engine::encodeBlock(bytes) + "</DocumentData>\r\n</DocumentEncoding>\r\n";
    }
    return text + tail;
}

// Names from a package or the file system never add a field or a line to what scripts read.
TEST_F(CliTest, PrintedFieldsEscapeControlCharacters) {
    const std::string forged = "C:\\in\\a&#9;b&#10;x\tcapable=yes&#13;\\";
    const std::string shown = "C:\\\\in\\\\a\\tb\\nx capable=yes\\r\\\\";
    const std::string package = path("pk\tsplit\nline.xmlp");
    const std::string packageShown = dir.path().string() + "/pk\\tsplit\\nline.xmlp";
    dir.write("pk\tsplit\nline.xmlp", builtPackage({{forged, "hello"}}));
    const std::string size = std::to_string(engine::encodeBlock("hello").size());

    ASSERT_EQ(run({"sniff", package}), 0);
    EXPECT_EQ(out.str(),
              packageShown + "\tcapable=yes\tembedded=yes\troot=velmoraPackage\tveo=no\n");

    ASSERT_EQ(run({"--home", path("prog"), "list", package}), 0) << err.str();
    EXPECT_EQ(out.str(), packageShown + "\tkind=native\tstate=opened package\tfiles=1\n\t" + shown +
                             "\tcompression=none\tsize=" + size + "\n");

    ASSERT_EQ(run({"--home", path("prog"), "split", package, "-o", path("def.xml")}), 0);
    EXPECT_EQ(out.str(), "WRFILEINCLUDE|FILEID0\t" + shown + "\t" +
                             (dir / "prog" / "~tmp" / "~WRTMP").string() + "\t" + size + "\n");

    ASSERT_EQ(run({"--home", path("prog"), "template", package, "-o", path("t\r\n")}), 0);
    EXPECT_EQ(out.str(), dir.path().string() + "/t\\r\\n.xmlt\n");

    EXPECT_EQ(run({"sniff", path("gone\n")}), 1);
    EXPECT_EQ(out.str().find('\n'), out.str().size() - 1) << out.str();
    EXPECT_EQ(out.str().rfind(dir.path().string() + "/gone\\n\terror=", 0), 0u) << out.str();
}

// Where pugixml stops on `text`, as FILE:LINE:COLUMN: MESSAGE; line and column are counted in
// the file's own bytes.
std::string parseErrorLine(const std::string& file, const std::string& text,
                           long long expectedLine) {
    pugi::xml_document document;
    const pugi::xml_parse_result result =
        document.load_buffer(text.data(), text.size(),
                             pugi::parse_default | pugi::parse_declaration, pugi::encoding_utf8);
    EXPECT_FALSE(result);
    long long line = 1;
    long long column = 1;
    for (std::ptrdiff_t i = 0; i < result.offset; ++i) {
        if (text[static_cast<std::size_t>(i)] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    EXPECT_EQ(line, expectedLine) << file;
    return file + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " +
           result.description() + "\n";
}

// A file that is not well-formed is reported at its own line and column (a built package's
// blocks counted in), each report names its file, and nothing offers a Source view.
TEST_F(CliTest, ParseErrorsNameFileLineAndColumn) {
    const std::string templateText =
        "<?xml version=\"1.0\" ?>\r\n<velmoraPackage>\r\n<PackageMetadata>\r\n"
        "  <meta name=\"a\" content=\"b\"/>\r\n</Package>\r\n</velmoraPackage>\r\n";
    dir.write("bad.xmlt", templateText);
    // Two entries of several block lines each, then a broken end tag on the last entry's line.
    const std::string packageText = builtPackage(
        {{"one.pdf", test::randomBytes(300, 1)}, {"two.pdf", test::randomBytes(200, 2)}},
        "</velmoraPackage  x=>");
    dir.write("bad.xmlp", packageText);
    const std::string badTemplate = path("bad.xmlt");
    const std::string badPackage = path("bad.xmlp");
    const long long lastLine = std::count(packageText.begin(), packageText.end(), '\n') + 1;

    EXPECT_EQ(run({"--home", path("prog"), "list", badTemplate, badPackage}), 1);
    EXPECT_EQ(err.str(), parseErrorLine(badTemplate, templateText, 5) + badTemplate +
                             ": Unable to open the specified document.\n" +
                             parseErrorLine(badPackage, packageText, lastLine) + badPackage +
                             ": Unable to open the specified document.\n");
    EXPECT_TRUE(out.str().empty());
    EXPECT_TRUE(fs::is_empty(dir / "prog" / "~tmp"));

    EXPECT_EQ(run({"--home", path("prog"), "template", badPackage, "-o", path("t")}), 1);
    EXPECT_EQ(err.str().rfind(parseErrorLine(badPackage, packageText, lastLine), 0), 0u)
        << err.str();
    EXPECT_EQ(err.str().find("Source View"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "t.xmlt"));
}

// A zip archive whose one entry is the folder "docs/" (stored, empty).
std::string folderOnlyArchive() {
    std::string zip;
    const auto u16 = [&zip](unsigned v) {
        zip += static_cast<char>(v & 0xFF);
        zip += static_cast<char>(v >> 8);
    };
    const auto u32 = [&](unsigned v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    const std::string name = "docs/";
    u32(0x04034b50);
    for (unsigned v : {20u, 0u, 0u, 0u, 0u})
        u16(v);              // version, flags, method, time, date
    u32(0), u32(0), u32(0);  // CRC, sizes
    u16(static_cast<unsigned>(name.size())), u16(0);
    zip += name;
    const unsigned centralStart = static_cast<unsigned>(zip.size());
    u32(0x02014b50);
    for (unsigned v : {20u, 20u, 0u, 0u, 0u, 0u})
        u16(v);
    u32(0), u32(0), u32(0);
    u16(static_cast<unsigned>(name.size())), u16(0), u16(0), u16(0), u16(0);
    u32(0x10), u32(0);  // MS-DOS folder attribute, local header at 0
    zip += name;
    const unsigned centralSize = static_cast<unsigned>(zip.size()) - centralStart;
    u32(0x06054b50);
    u16(0), u16(0), u16(1), u16(1);
    u32(centralSize), u32(centralStart);
    u16(0);
    return zip;
}

TEST_F(CliTest, DecodeCompressedRefusesAnArchiveThatIsNotOneFile) {
    dir.write("block", engine::encodeBlock(folderOnlyArchive()));
    EXPECT_EQ(run({"decode", path("block"), path("out.pdf"), "--compressed"}), 1);
    EXPECT_EQ(err.str(), "Error Code: " + std::to_string(engine::kUnzipNotOneFile) +
                             "\nDecompression unsuccessful.\r\nThe archive holds the folder "
                             "\"docs/\" instead of one file.\n");
    EXPECT_FALSE(fs::exists(dir / "out.pdf"));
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
    // The folder named by --home was seeded from the installed data.
    EXPECT_TRUE(fs::exists(dir / "vers.dtd"));
    EXPECT_TRUE(fs::exists(dir / "templates" / "xmlpkg.xmlt"));
}

}  // namespace
}  // namespace vel::cli
