/*
 * Tests velpack-cli end to end. Most cases run its commands in process through CliRunner, with the
 * test's own folder, environment, typed passwords and Ctrl-C. The CliBinary and CliStopSignal
 * cases start the built binary to see the shell, pipes, signals and a terminal. Each TEST_F gets a
 * new temporary folder, and run() empties `out` and `err` before each command, so a check reads
 * only the latest run. Helpers build package texts and a zip archive and list a folder's files or
 * its scratch leftovers, so a test can see exactly what a command wrote or left alone.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <pugixml.hpp>
#include <sstream>

#include "cli/command.h"
#include "cli_runner.h"
#include "engine/base64_block.h"
#include "engine/file_io.h"
#include "engine/package_sniffer.h"
#include "engine/text_util.h"
#include "engine/zip_step.h"
#include "support/temp_dir.h"
#include "support/unicode_forms.h"
#include "velmora_version.h"

namespace fs = std::filesystem;

namespace vel::cli {
namespace {

// Runs velpack-cli in process with a program folder, environment and terminal of the test's.
class CliTest : public ::testing::Test, public test::CliRunner {
  protected:
    // Paths are absolute under the test's folder, as the commands print them back.
    std::string path(const char* name) const { return (dir / name).string(); }
};

// The password for --compress comes from a file, the VELMORA_PASSWORD variable or the prompt, and
// decode must use the same one that encode used.
TEST_F(CliTest, EncodeAndDecodeWithEachPasswordSource) {
    const std::string bytes = test::randomBytes(10000, 1);
    dir.write("doc.pdf", bytes);
    // The file's first line ends in CRLF. Only "from file" is the password, which is the value the
    // variable below is given.
    dir.write("pw.txt", "from file\r\nsecond line");

    // --password-file needs --compress, as UsageErrors checks.
    ASSERT_EQ(run({"encode", path("doc.pdf"), path("b1"), "--compress", "--password-file",
                   path("pw.txt")}),
              0);
    EXPECT_NE(out.str().find("Completed encoding file data."), std::string::npos);
    environment["VELMORA_PASSWORD"] = "from file";
    ASSERT_EQ(run({"decode", path("b1"), path("out1.pdf"), "--compressed"}), 0);
    EXPECT_EQ(test::readFile(dir / "out1.pdf"), bytes);

    // With `typed` empty, every prompt answers "typed", so encoding's two prompts agree.
    terminalPassword = "typed";
    ASSERT_EQ(run({"encode", path("doc.pdf"), path("b2"), "--compress", "--ask-password"}), 0);
    // Without --ask-password, decode takes the variable, which differs from the typed password, so
    // the block cannot be opened: status 1 and the exact two-line message.
    EXPECT_EQ(run({"decode", path("b2"), path("out2.pdf"), "--compressed"}), 1);
    EXPECT_EQ(err.str(),
              "Error Code: -1\n"
              "Skipped File. Incorrect password, file not compressed, or other error "
              "encountered.\n");
    EXPECT_EQ(run({"decode", path("b2"), path("out2.pdf"), "--compressed", "--ask-password"}), 0);
    EXPECT_EQ(test::readFile(dir / "out2.pdf"), bytes);
}

// Each bad line is a usage error: status 2, a message on err and nothing on out.
TEST_F(CliTest, UsageErrors) {
    dir.write("a", "a");
    // --jobs is refused at 0, at 257 and when it is not a whole number; --null needs --files-from,
    // and a password file needs --encrypt or --compress.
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
        {"batch", path("a"), "--jobs", "0"},
        {"batch", path("a"), "-j", "257"},
        {"batch", path("a"), "--jobs", "2x"},
        {"batch", path("a"), "--null"},  // only with --files-from
    };
    for (const auto& args : bad) {
        // An empty line is labelled "".
        EXPECT_EQ(run(args), 2) << (args.empty() ? "" : args[0]);
        EXPECT_TRUE(out.str().empty());
        EXPECT_FALSE(err.str().empty());
    }
    // A --home at the end, one followed by an option, or one given an empty string has no value,
    // and the message comes first on err.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--home"}, {"--home", "--help"}, {"--home", "", "sniff"}}) {
        EXPECT_EQ(run(args), 2);
        // rfind(prefix, 0) == 0 tests that err starts with the message.
        EXPECT_EQ(err.str().rfind("velpack-cli: --home needs a value: the program folder.\n", 0),
                  0u)
            << err.str();
    }
    // Even as a usage error, --encrypt without a password says what is wanted.
    run({"batch", path("a"), "--encrypt"});
    EXPECT_NE(err.str().find("You have chosen to Encrypt files. You must enter a password"),
              std::string::npos);
    EXPECT_EQ(run({"--help"}), 0);
    EXPECT_NE(out.str().find("batch"), std::string::npos);
    EXPECT_NE(out.str().find("--version"), std::string::npos);
    // --version prints only the name and version, also after --home and before a command.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--version"}, {"--home", path("h"), "--version", "sniff"}}) {
        EXPECT_EQ(run(args), 0);
        EXPECT_EQ(out.str(), std::string("velpack-cli ") + kVersion + "\n");
    }
    EXPECT_EQ(run({"decode", "--help"}), 0);
    EXPECT_NE(out.str().find("--password-file"), std::string::npos);
    // The help of these four commands explains how printed fields escape TAB, CR, LF and
    // backslash.
    for (const char* command : {"sniff", "list", "split", "template"}) {
        EXPECT_EQ(run({command, "--help"}), 0);
        EXPECT_NE(out.str().find("TAB, CR, LF and\nbackslash as \\t, \\r, \\n and \\\\"),
                  std::string::npos)
            << command;
    }
}

// sniff writes one line of TAB-separated fields per file and ends with status 1 when a file cannot
// be read.
TEST_F(CliTest, SniffPrintsOneLinePerFile) {
    // A package root with an include marker but no data block: capable, not embedded.
    dir.write("def.xmlp",
              "<velmoraPackage><DocumentEncoding><DocumentData><!--WRFILEINCLUDE|FILEID0-->");
    // Not a package; its root name ends at the TAB.
    dir.write("bin", std::string("<a\tb>", 5));
    EXPECT_EQ(run({"sniff", path("def.xmlp"), path("bin"), path("missing")}), 1);
    const std::string missing = path("missing");
    // Everything up to the missing file's line is compared exactly.
    EXPECT_EQ(out.str().substr(0, out.str().find(missing)),
              path("def.xmlp") + "\tcapable=yes\tembedded=no\troot=velmoraPackage\tveo=no\n" +
                  path("bin") + "\tcapable=no\tembedded=no\troot=a\tveo=no\n");
    // The missing file's line starts with its path and an error field.
    EXPECT_EQ(out.str().substr(out.str().find(missing)).rfind(missing + "\terror=", 0), 0u);
}

// A batch packages each distinct file, encrypted here with the variable's password, and its data
// block decodes back with --compressed and the same password.
TEST_F(CliTest, BatchPackagesEveryFileAndDecodesBack) {
    const std::string bytes = test::randomBytes(70000, 2);
    dir.write("in/minutes.pdf", bytes);
    dir.write("in/notes.txt", "notes");
    environment["VELMORA_PASSWORD"] = "pw";
    // notes.txt is named twice but processed once.
    ASSERT_EQ(run({"--home", path("prog"), "batch", path("in/minutes.pdf"), path("in/notes.txt"),
                   path("in/notes.txt"), "--meta", "Title=A & B \"x\"", "--encrypt"}),
              0)
        << err.str();
    // Without -o, packages go to the program folder's xmlexport folder, named after the input plus
    // ".xmlp".
    const fs::path built = dir / "prog" / "xmlexport" / "minutes.pdf.xmlp";
    const engine::SniffResult kind = engine::SniffPackageFile(built);
    EXPECT_TRUE(kind.holdsEmbeddedData);
    EXPECT_NE(out.str().find("Number of files to process: 2"), std::string::npos);
    // The printed metadata escapes & and the quotes.
    EXPECT_NE(out.str().find("<meta name=\"Title\" content=\"A &amp; B &quot;x&quot;\"/>"),
              std::string::npos);

    const std::string text = test::readFile(built);
    // The block between the DocumentData tags is written as a file of its own for decode.
    dir.write("block", engine::TextBetween(text, "<DocumentData>", "</DocumentData>").text);
    ASSERT_EQ(run({"decode", path("block"), path("back.pdf"), "--compressed"}), 0);
    EXPECT_EQ(test::readFile(dir / "back.pdf"), bytes);

    // A batch of a file that does not exist ends with status 1 and counts it as failed.
    EXPECT_EQ(run({"batch", path("in/gone.txt"), "-o", path("o2")}), 1);
    EXPECT_NE(out.str().find("Number of files that failed: 1"), std::string::npos);
}

// A shard of a large collection: names from a list file or standard input, by line or by NUL,
// added to the arguments without repeats; several workers write the log of one.
TEST_F(CliTest, BatchTakesItsFilesFromAListOnAnyNumberOfWorkers) {
    // name[3] is the letter after "in/", so each file is 5000 copies of its own letter; one name
    // holds a newline.
    for (const char* name : {"in/a.txt", "in/b c.txt", "in/d\nline.txt", "in/e.txt"}) {
        dir.write(name, std::string(5000, name[3]));
    }
    // The list's CR is dropped and its blank line skipped, which leaves a.txt and "b c.txt".
    dir.write("list.txt", path("in/a.txt") + "\r\n\n" + path("in/b c.txt") + "\n");
    // e.txt from the operands plus the list's two files give three packages, on one worker.
    ASSERT_EQ(run({"--home", path("prog"), "batch", path("in/e.txt"), "--files-from",
                   path("list.txt"), "--meta", "k=v", "-o", path("one"), "-j", "1"}),
              0)
        << err.str();
    EXPECT_NE(out.str().find("Number of packages built: 3"), std::string::npos) << out.str();
    for (const char* built : {"one/a.txt.xmlp", "one/b c.txt.xmlp", "one/e.txt.xmlp"}) {
        EXPECT_TRUE(fs::exists(dir / built)) << built;
    }

    // With --null, names end at NUL, so the newline stays part of a name; a.txt comes twice.
    standardInput = path("in/a.txt") + std::string(1, '\0') + path("in/d\nline.txt") +
                    std::string(1, '\0') + path("in/a.txt") + std::string(1, '\0');
    // "-" reads the list from standard input. The duplicate is dropped, leaving two files for
    // three workers.
    ASSERT_EQ(run({"--home", path("prog"), "batch", "--files-from", "-", "--null", "--meta", "k=v",
                   "-o", path("two"), "--jobs", "3", "--compress"}),
              0)
        << err.str();
    EXPECT_NE(out.str().find("Number of files to process: 2"), std::string::npos) << out.str();
    EXPECT_TRUE(fs::exists(dir / "two" / "d\nline.txt.xmlp"));

    // A list that cannot be read gives status 1 and its own message.
    EXPECT_EQ(run({"--home", path("prog"), "batch", "--files-from", path("none.txt")}), 1);
    EXPECT_NE(err.str().find("cannot read the list"), std::string::npos);
}

// convert rewrites a first-generation package in place and reports any other file as an error
// without changing it; one refusal makes the status 1.
TEST_F(CliTest, ConvertLeavesOtherFilesAlone) {
    dir.write("old.xmlp", "<quillbinder><meta>m</meta><!-- WRENFDEMBEDFILEabcWRENFDEMBEDFILE -->");
    dir.write("new.xmlp", "<velmoraPackage/>");
    EXPECT_EQ(run({"--home", path("prog"), "convert", path("old.xmlp"), path("new.xmlp")}), 1);
    EXPECT_NE(out.str().find("Package converted successfully."), std::string::npos);
    // The run prints no "Continuing with open." line, and its last line is the completion line.
    EXPECT_EQ(out.str().find("Continuing with open."), std::string::npos);
    EXPECT_TRUE(out.str().ends_with("Package conversion complete.\n")) << out.str();
    EXPECT_EQ(test::readFile(dir / "new.xmlp"), "<velmoraPackage/>");
    EXPECT_NE(err.str().find("new.xmlp is not a first-generation package"), std::string::npos);
    // old.xmlp now has the current root.
    EXPECT_EQ(engine::SniffPackageFile(dir / "old.xmlp").rootName, "velmoraPackage");
    // Converting it again is refused, since it is no longer first-generation.
    EXPECT_EQ(run({"--home", path("prog"), "convert", path("old.xmlp")}), 1);
}

// split writes a definition with an include marker in each entry's place. For each entry it prints
// the marker, identifier, data file and size.
TEST_F(CliTest, SplitListsTheCarriedFiles) {
    dir.write("in/a.txt", "hello");
    ASSERT_EQ(run({"--home", path("prog"), "batch", path("in/a.txt"), "--meta", "k=v"}), 0);
    const std::string package = path("prog/xmlexport/a.txt.xmlp");
    // The data file's path, in the program folder's ~tmp folder.
    const fs::path temp = dir / "prog" / "~tmp" / "~WRTMP";
    ASSERT_EQ(run({"--home", path("prog"), "split", package, "-o", path("def.xml")}), 0);
    // The size is the length of the encoded block of "hello", not of its five bytes.
    EXPECT_EQ(out.str(), "WRFILEINCLUDE|FILEID0\t" + path("in/a.txt") + "\t" + temp.string() +
                             "\t" + std::to_string(engine::encodeBlock("hello").size()) + "\n");
    // Without --keep-temp, the data file is gone once split ends.
    EXPECT_FALSE(fs::exists(temp));
    EXPECT_NE(test::readFile(dir / "def.xml").find("<!--WRFILEINCLUDE|FILEID0-->"),
              std::string::npos);

    ASSERT_EQ(run({"--home", path("prog"), "split", package, "-o", path("def.xml"), "--keep-temp"}),
              0);
    // With --keep-temp it stays and holds the encoded block.
    EXPECT_EQ(test::readFile(temp), engine::encodeBlock("hello"));
    // An input that is not a package gives status 1 and writes no definition.
    EXPECT_EQ(run({"--home", path("prog"), "split", path("in/a.txt"), "-o", path("x.xml")}), 1);
    EXPECT_FALSE(fs::exists(dir / "x.xml"));
}

// The definition is replaced only once it is complete: a split that runs out of room keeps the old
// one and its mode, and leaves no scratch file.
TEST_F(CliTest, SplitPutsTheDefinitionInPlaceOnlyWhenWhole) {
    dir.write("in/a.txt", "hello");
    ASSERT_EQ(run({"--home", path("prog"), "batch", path("in/a.txt"), "--meta", "k=v"}), 0);
    const std::string package = path("prog/xmlexport/a.txt.xmlp");
    const fs::path definition = dir.write("def.xml", "previous");
    // Mode 0600 is set so that the later success can be checked to keep it.
    fs::permissions(definition, fs::perms(0600), fs::perm_options::replace);
    {
        // Room for the data file, not for the definition.
        const test::DiskFullAfter full(engine::encodeBlock("hello").size() + 10);
        // The split fails with status 1 once the room is used up.
        EXPECT_EQ(run({"--home", path("prog"), "split", package, "-o", definition.string()}), 1);
    }
    // Nothing on out: the entry lines are printed only after a whole split.
    EXPECT_EQ(out.str(), "");
    // The message gives the system's text for ENOSPC.
    EXPECT_NE(err.str().find(std::strerror(ENOSPC)), std::string::npos) << err.str();
    EXPECT_EQ(err.str().find("Packaged files found"), std::string::npos) << err.str();
    EXPECT_EQ(test::readFile(definition), "previous");
    EXPECT_TRUE(fs::is_empty(dir / "prog" / "~tmp"));
    // The test's folder still holds only in, prog and def.xml.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3)
        << "no scratch file beside the definition";

    ASSERT_EQ(run({"--home", path("prog"), "split", package, "-o", definition.string()}), 0);
    EXPECT_NE(test::readFile(definition).find("<!--WRFILEINCLUDE|FILEID0-->"), std::string::npos);
    // The replaced definition keeps the mode of the file it replaced.
    EXPECT_EQ(fs::status(definition).permissions() & fs::perms::all, fs::perms(0600));
}

// A name inside a message cannot drive the terminal: its control characters are shown escaped,
// while the message keeps its own line breaks.
TEST_F(CliTest, MessagesShowControlCharactersOfNamesEscaped) {
    // The name holds ESC. The message shows it as \x1B and writes no raw ESC, while the message's
    // own line break before "The document cannot be loaded." stays.
    dir.write("zz\x1B[31m.xmlp", "<a><b></b></a>");
    EXPECT_EQ(run({"--home", path("prog"), "list", path("zz\x1B[31m.xmlp")}), 1);
    EXPECT_EQ(err.str().find('\x1B'), std::string::npos) << err.str();
    EXPECT_NE(err.str().find("zz\\x1B[31m.xmlp does not match"), std::string::npos) << err.str();
    EXPECT_NE(err.str().find(".\nThe document cannot be loaded."), std::string::npos);
}

// Only a password file's first line is read, and never without end.
TEST_F(CliTest, PasswordFilesAreReadToTheirFirstLineOnly) {
    // Only "secret" is read; the file's second line is ignored, as shown by pw2, holding just
    // "secret", decoding the block.
    dir.write("a.txt", "a");
    dir.write("pw", "secret\nnot this");
    ASSERT_EQ(
        run({"encode", path("a.txt"), path("a.b64"), "--compress", "--password-file", path("pw")}),
        0)
        << err.str();
    dir.write("pw2", "secret");
    ASSERT_EQ(run({"decode", path("a.b64"), path("back"), "--compressed", "--password-file",
                   path("pw2")}),
              0)
        << err.str();
    EXPECT_EQ(test::readFile(dir / "back"), "a");
    // /dev/zero has no line end, so reading stops at 4096 bytes and the command refuses with
    // status 2.
    EXPECT_EQ(
        run({"encode", path("a.txt"), path("z.b64"), "--compress", "--password-file", "/dev/zero"}),
        2);
    EXPECT_NE(err.str().find("first line is longer than 4096 bytes"), std::string::npos)
        << err.str();
}

// The definition never takes the place of a data file the split has just made for it.
TEST_F(CliTest, SplitRefusesADefinitionAtOneOfItsDataFiles) {
    // split's -o at its own data file path is refused with status 2 whether or not the data file
    // would be kept; the "--" adds no operand.
    dir.write("in/a.txt", "hello");
    ASSERT_EQ(run({"--home", path("prog"), "batch", path("in/a.txt"), "--meta", "k=v"}), 0);
    const std::string package = path("prog/xmlexport/a.txt.xmlp");
    for (const char* keep : {"--keep-temp", "--"}) {
        EXPECT_EQ(
            run({"--home", path("prog"), "split", package, "-o", path("prog/~tmp/~WRTMP"), keep}),
            2);
        EXPECT_NE(err.str().find("one of the split's data files"), std::string::npos) << err.str();
        // The refusal comes before any data file is made.
        EXPECT_TRUE(fs::is_empty(dir / "prog" / "~tmp")) << keep;
    }
}

// Files whose names end in "~tmp" belong to the user: encoding such a file leaves it in place, and
// a decode output's namesake with that ending keeps its bytes.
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

// A convert with --keep-backup leaves old.xmlp.bak. A later convert refuses with status 1 and
// names that backup, which still holds the first-generation text.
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

// list opens each package as the editor would and prints one line per package and one per entry;
// template writes the package's model without entries.
TEST_F(CliTest, ListAndTemplateOpenFilesAsTheEditorDoes) {
    dir.write("in/a.txt", "hello");
    dir.write("in/b.txt", "world");
    environment["VELMORA_PASSWORD"] = "pw";
    // a.txt is packaged encrypted with the variable's password, and b.txt plainly.
    ASSERT_EQ(
        run({"--home", path("prog"), "batch", path("in/a.txt"), "--meta", "k=v", "--encrypt"}), 0);
    ASSERT_EQ(run({"--home", path("prog"), "batch", path("in/b.txt"), "--meta", "k=v"}), 0);
    const std::string a = path("prog/xmlexport/a.txt.xmlp");
    const std::string b = path("prog/xmlexport/b.txt.xmlp");
    ASSERT_EQ(run({"--home", path("prog"), "list", a, b}), 0) << err.str();
    const std::string listing = out.str();
    const std::string aLines = a + "\tkind=native\tstate=opened package\tfiles=1\n\t" +
                               path("in/a.txt") + "\tcompression=zip+password\tsize=";
    // Checked only up to "size=", leaving the size of the encrypted block unchecked.
    EXPECT_EQ(listing.substr(0, aLines.size()), aLines);
    // b.txt's block is plain, so its size is the encoded length of "world".
    EXPECT_EQ(listing.substr(listing.find(b)),
              b + "\tkind=native\tstate=opened package\tfiles=1\n\t" + path("in/b.txt") +
                  "\tcompression=none\tsize=" +
                  std::to_string(engine::encodeBlock("world").size()) + "\n");
    // list leaves nothing in ~tmp.
    EXPECT_TRUE(fs::is_empty(dir / "prog" / "~tmp")) << "list leaves no data files behind";

    dir.write("old.xmlp", "<quillbinder><!-- WRENFDEMBEDFILEWRENFDEMBEDFILE --></quillbinder>");
    dir.write("bad.xmlp", "<velmoraPackage><DocumentEncoding>");
    // A first-generation package and a truncated one are refused with status 1; list does not
    // convert the old one.
    EXPECT_EQ(run({"--home", path("prog"), "list", path("old.xmlp"), path("bad.xmlp")}), 1);
    EXPECT_NE(err.str().find("first-generation"), std::string::npos);
    EXPECT_NE(err.str().find("Unable to open the specified document."), std::string::npos);
    EXPECT_EQ(test::readFile(dir / "old.xmlp"),
              "<quillbinder><!-- WRENFDEMBEDFILEWRENFDEMBEDFILE --></quillbinder>");

    // -o "t" gains the .xmlt extension.
    ASSERT_EQ(run({"--home", path("prog"), "template", b, "-o", path("t")}), 0) << err.str();
    const std::string templ = test::readFile(dir / "t.xmlt");
    EXPECT_EQ(templ.find("DocumentEncoding"), std::string::npos);
    EXPECT_NE(templ.find("<meta name=\"k\" content=\"v\"/>"), std::string::npos);
}

// A package of an empty file carries that file: list and split both show it, zero bytes long.
TEST_F(CliTest, EmptyFileIsListedAndSplit) {
    // An empty file still gives a package with one entry.
    dir.write("in/empty.txt", "");
    ASSERT_EQ(run({"--home", path("prog"), "batch", path("in/empty.txt"), "--meta", "k=v"}), 0)
        << out.str();
    const std::string package = path("prog/xmlexport/empty.txt.xmlp");
    ASSERT_EQ(run({"--home", path("prog"), "list", package}), 0) << err.str();
    // list shows the entry with size 0.
    EXPECT_EQ(out.str(), package + "\tkind=native\tstate=opened package\tfiles=1\n\t" +
                             path("in/empty.txt") + "\tcompression=none\tsize=0\n");
    ASSERT_EQ(run({"--home", path("prog"), "split", package, "-o", path("def.xml")}), 0)
        << err.str();
    // split shows it with size 0 too.
    EXPECT_EQ(out.str(), "WRFILEINCLUDE|FILEID0\t" + path("in/empty.txt") + "\t" +
                             (dir / "prog" / "~tmp" / "~WRTMP").string() + "\t0\n");
}

// A built native package of the given entries (identifier as written in the XML, bytes),
// laid out as the engine writes packages, with `tail` in place of its closing lines.
std::string builtPackage(const std::vector<std::pair<std::string, std::string>>& entries,
                         const std::string& tail = "</velmoraPackage>") {
    // The fixed start: XML declaration, root and a metadata block with k=v.
    std::string text =
        "<?xml version=\"1.0\" ?>\r\n<velmoraPackage>\r\n<PackageMetadata><meta name=\"k\" "
        "content=\"v\"/></PackageMetadata>\r\n";
    for (const auto& [identifier, bytes] : entries) {
        // Each identifier goes into the XML as given, so a caller can pass character references;
        // the data is encodeBlock of the bytes.
        text +=
            "<DocumentEncoding>\r\n<DocumentMetadata></DocumentMetadata>\r\n"
            "<EncodingMetadata>\r\n<FileIdentifier>" +
            identifier + "</FileIdentifier>\r\n</EncodingMetadata>\r\n<DocumentData>" +
            engine::encodeBlock(bytes) + "</DocumentData>\r\n</DocumentEncoding>\r\n";
    }
    // `tail` ends the text, with no newline after it.
    return text + tail;
}

// Names from a package or the file system never add a field or a line to what scripts read.
TEST_F(CliTest, PrintedFieldsEscapeControlCharacters) {
    // The identifier holds &#9;, &#10; and &#13; references, a literal TAB and backslashes.
    const std::string forged = "C:\\in\\a&#9;b&#10;x\tcapable=yes&#13;\\";
    // As printed: each backslash doubled, the referenced TAB, LF and CR as \t, \n and \r, and the
    // literal TAB as a space.
    const std::string shown = "C:\\\\in\\\\a\\tb\\nx capable=yes\\r\\\\";
    // The package's own name holds a TAB and a newline, shown as \t and \n.
    const std::string package = path("pk\tsplit\nline.xmlp");
    const std::string packageShown = dir.path().string() + "/pk\\tsplit\\nline.xmlp";
    dir.write("pk\tsplit\nline.xmlp", builtPackage({{forged, "hello"}}));
    const std::string size = std::to_string(engine::encodeBlock("hello").size());

    ASSERT_EQ(run({"sniff", package}), 0);
    // sniff shows the package as capable, with embedded data.
    EXPECT_EQ(out.str(),
              packageShown + "\tcapable=yes\tembedded=yes\troot=velmoraPackage\tveo=no\n");

    ASSERT_EQ(run({"--home", path("prog"), "list", package}), 0) << err.str();
    EXPECT_EQ(out.str(), packageShown + "\tkind=native\tstate=opened package\tfiles=1\n\t" + shown +
                             "\tcompression=none\tsize=" + size + "\n");

    ASSERT_EQ(run({"--home", path("prog"), "split", package, "-o", path("def.xml")}), 0);
    EXPECT_EQ(out.str(), "WRFILEINCLUDE|FILEID0\t" + shown + "\t" +
                             (dir / "prog" / "~tmp" / "~WRTMP").string() + "\t" + size + "\n");

    // Even the output path template prints, "t\r\n" plus .xmlt, is escaped.
    ASSERT_EQ(run({"--home", path("prog"), "template", package, "-o", path("t\r\n")}), 0);
    EXPECT_EQ(out.str(), dir.path().string() + "/t\\r\\n.xmlt\n");

    EXPECT_EQ(run({"sniff", path("gone\n")}), 1);
    // A missing name with a newline still gives exactly one line, whose only newline is its last
    // byte.
    EXPECT_EQ(out.str().find('\n'), out.str().size() - 1) << out.str();
    EXPECT_EQ(out.str().rfind(dir.path().string() + "/gone\\n\terror=", 0), 0u) << out.str();
}

// Where pugixml stops on `text`, as FILE:LINE:COLUMN: MESSAGE; line and column are counted in
// the file's own bytes.
std::string parseErrorLine(const std::string& file, const std::string& text,
                           long long expectedLine) {
    // Parsed as UTF-8 with declaration parsing on, so the expected message is pugixml's own.
    pugi::xml_document document;
    const pugi::xml_parse_result result =
        document.load_buffer(text.data(), text.size(),
                             pugi::parse_default | pugi::parse_declaration, pugi::encoding_utf8);
    // The text must fail to parse.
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
    // Checks that the failure falls on the line the caller expects.
    EXPECT_EQ(line, expectedLine) << file;
    // The report line as the CLI is expected to print it.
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
    // The number of newlines plus one, since the tail carries no newline, so the broken end tag
    // sits on the last line after both entries' block lines.
    const long long lastLine = std::count(packageText.begin(), packageText.end(), '\n') + 1;

    // Each file's parse report is followed by its own refusal line, in order, and nothing goes to
    // out.
    EXPECT_EQ(run({"--home", path("prog"), "list", badTemplate, badPackage}), 1);
    EXPECT_EQ(err.str(), parseErrorLine(badTemplate, templateText, 5) + badTemplate +
                             ": Unable to open the specified document.\n" +
                             parseErrorLine(badPackage, packageText, lastLine) + badPackage +
                             ": Unable to open the specified document.\n");
    EXPECT_TRUE(out.str().empty());
    // The package that failed to open leaves no data file.
    EXPECT_TRUE(fs::is_empty(dir / "prog" / "~tmp"));

    EXPECT_EQ(run({"--home", path("prog"), "template", badPackage, "-o", path("t")}), 1);
    // template's error starts with the same report, offers no Source View, and no template is
    // written.
    EXPECT_EQ(err.str().rfind(parseErrorLine(badPackage, packageText, lastLine), 0), 0u)
        << err.str();
    EXPECT_EQ(err.str().find("Source View"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "t.xmlt"));
}

// A zip archive whose one entry is the folder "docs/" (stored, empty).
std::string folderOnlyArchive() {
    std::string zip;
    // Writes 16 bits, low byte first.
    const auto u16 = [&zip](unsigned v) {
        zip += static_cast<char>(v & 0xFF);
        zip += static_cast<char>(v >> 8);
    };
    // Writes 32 bits as two 16-bit halves, low half first.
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
    // Where the central record starts; the closing record gives this offset and the central
    // record's size.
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
    // The archive is encoded as a block, as a --compress encode would leave one.
    dir.write("block", engine::encodeBlock(folderOnlyArchive()));
    EXPECT_EQ(run({"decode", path("block"), path("out.pdf"), "--compressed"}), 1);
    // The exact error text: the code, the decompression line with its CRLF, and the reason naming
    // the folder entry; no output file is made.
    EXPECT_EQ(err.str(), "Error Code: " + std::to_string(engine::kUnzipNotOneFile) +
                             "\nDecompression unsuccessful.\r\nThe archive holds the folder "
                             "\"docs/\" instead of one file.\n");
    EXPECT_FALSE(fs::exists(dir / "out.pdf"));
}

// Every regular file and link below `root` with its bytes (or its target), to see that a
// command changed nothing.
std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> files;
    // Links are checked first and recorded by their target, so a command writing through one shows
    // as a change; folders themselves are not recorded.
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_symlink()) {
            files[entry.path().string()] = "-> " + fs::read_symlink(entry.path()).string();
        } else if (entry.is_regular_file()) {
            files[entry.path().string()] = test::readFile(entry.path());
        }
    }
    // Keyed by full path, so two snapshots compare as whole trees.
    return files;
}

// Files a stopped or refused command must not leave: half-written outputs and scratch data.
std::vector<std::string> leftovers(const fs::path& root) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = entry.path().filename().string();
        // A name holding ".~part", or anything directly in a folder named "~tmp", counts as left
        // over.
        if (name.find(".~part") != std::string::npos ||
            entry.path().parent_path().filename() == "~tmp") {
            found.push_back(entry.path().string());
        }
    }
    return found;
}

// A native package carrying "hello" `entries` times.
std::string packageOf(int entries) {
    std::string text = "<velmoraPackage><PackageMetadata></PackageMetadata>";
    for (int i = 0; i < entries; ++i) {
        // Every entry carries the identifier a.txt and the same block, so the entries differ only
        // by position.
        text +=
            "<DocumentEncoding><EncodingMetadata><FileIdentifier>a.txt</FileIdentifier>"
            "</EncodingMetadata><DocumentData>aGVsbG8=\r\n</DocumentData></DocumentEncoding>";
    }
    return text + "</velmoraPackage>";
}

// Whatever name an input goes by, no command writes over it: it refuses (exit 2) before
// writing anything.
TEST_F(CliTest, NoCommandWritesOverItsInput) {
    // doc.txt serves as an input reached under three names below.
    dir.write("doc.txt", "document bytes");
    dir.write("block.b64", engine::encodeBlock("document bytes"));
    dir.write("pkg.xmlp", packageOf(1));
    dir.write("tmpl.xmlt", "<velmoraPackage><PackageMetadata></PackageMetadata></velmoraPackage>");
    dir.write("pw.txt", "pw");
    dir.write("report", "report");
    // A batch of report would write report.xmlp, which is itself an input.
    dir.write("report.xmlp", "another file, not the package of report");
    // doc.txt.xmlp is a password file and also the package name a batch of doc.txt would write.
    dir.write("doc.txt.xmlp", "pw");
    fs::create_directory(dir / "sub");
    // doc.txt is reached through a hard link, and block.b64 through a symbolic one.
    fs::create_hard_link(dir / "doc.txt", dir / "doc-hard");
    fs::create_symlink(dir / "block.b64", dir / "block-link");
    // The output equals an input by plain name, by a path with "..", through a hard link, through
    // a link, or equals the password file; split and template target their own input; and two
    // batches would put a package on an input.
    const std::vector<std::vector<std::string>> cases = {
        {"encode", path("doc.txt"), path("doc.txt")},
        {"encode", path("doc.txt"), path("sub/../doc.txt")},
        {"encode", path("doc.txt"), path("doc-hard")},
        {"decode", path("block.b64"), path("block-link")},
        {"encode", path("doc.txt"), path("pw.txt"), "--compress", "--password-file",
         path("pw.txt")},
        {"split", path("pkg.xmlp"), "-o", path("pkg.xmlp")},
        {"template", path("tmpl.xmlt"), "-o", path("tmpl")},
        {"batch", path("report"), path("report.xmlp"), "-o", dir.path().string(), "--meta", "k=v"},
        {"batch", path("doc.txt"), "-o", dir.path().string(), "--meta", "k=v", "--encrypt",
         "--password-file", path("doc.txt.xmlp")},
    };
    // Taken once; every case must leave the whole tree equal to it.
    const auto before = snapshot(dir.path());
    for (const auto& args : cases) {
        std::vector<std::string> line = {"--home", path("prog")};
        line.insert(line.end(), args.begin(), args.end());
        const std::string what = args[0] + " " + args[1] + " ... " + args.back();
        // Status 2 refuses before any work, naming the input file and without the usage text.
        EXPECT_EQ(run(line), 2) << what << "\n" << err.str();
        EXPECT_NE(err.str().find("input file"), std::string::npos) << what << "\n" << err.str();
        EXPECT_EQ(err.str().find("Usage:"), std::string::npos) << what;
        EXPECT_EQ(snapshot(dir.path()), before) << what;
    }
}

// "--" ends the options, and the argument after it is the first operand, however it begins.
TEST_F(CliTest, DoubleDashEndsOptions) {
    // Moves the working folder into the test's folder and restores it at scope end, so the bare
    // names below resolve there even if a check returns early.
    struct WorkingFolder {
        explicit WorkingFolder(const fs::path& to) : saved(fs::current_path()) {
            fs::current_path(to);
        }
        ~WorkingFolder() { fs::current_path(saved); }
        fs::path saved;
    } inDir(dir.path());
    dir.write("-dash.txt", "dash");
    dir.write("b.txt", "b");
    // Files named like options exist, so an operand taken as an option would be noticed.
    dir.write("--help", "help");
    dir.write("-in", "in");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::vector<const char*> made;
    };
    // After "--" even "--help" is a file. A second "--" is a file that does not exist, giving
    // status 1 while b.txt is still packaged; encode writes "-out".
    const Case cases[] = {
        {{"batch", "-o", "out", "--meta", "k=v", "--", "-dash.txt", "b.txt"},
         0,
         {"out/-dash.txt.xmlp", "out/b.txt.xmlp"}},
        {{"batch", "-o", "out2", "--meta", "k=v", "--", "--help"}, 0, {"out2/--help.xmlp"}},
        // The second "--" is a file name, and there is no such file.
        {{"batch", "-o", "out3", "--meta", "k=v", "--", "--", "b.txt"}, 1, {"out3/b.txt.xmlp"}},
        {{"encode", "--", "-in", "-out"}, 0, {"-out"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> line = {"--home", path("prog")};
        line.insert(line.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(run(line), c.status) << c.args.back() << "\n" << err.str();
        for (const char* made : c.made) {
            EXPECT_TRUE(fs::exists(dir / made)) << made;
        }
    }
    // sniff prints a relative operand as given.
    EXPECT_EQ(run({"sniff", "--", "-in"}), 0);
    EXPECT_EQ(out.str().rfind("-in\tcapable=no", 0), 0u) << out.str();
}

// A password that protects is typed twice, so that one typing error cannot lock every file;
// a password that opens is typed once.
TEST_F(CliTest, ProtectingAsksForThePasswordTwice) {
    // The same random bytes are made again at the end to check the decoded file.
    dir.write("a.txt", test::randomBytes(3000, 3));
    struct Case {
        std::vector<std::string> args;
        std::deque<std::optional<std::string>> typed;
        int status;
        std::size_t prompts;
        const char* made;  // the file the command writes, when it runs
    };
    // In order: a mismatched second typing; a trailing space; no second answer; matches for batch
    // and encode; then a decode of the block the fifth case wrote.
    const Case cases[] = {
        {{"batch", path("a.txt"), "-o", path("b1"), "--meta", "k=v", "--encrypt", "--ask-password"},
         {"pw", "pq"},
         2,
         2,
         "b1/a.txt.xmlp"},
        {{"encode", path("a.txt"), path("block"), "--compress", "--ask-password"},
         {"pw", "pw "},
         2,
         2,
         "block"},
        {{"encode", path("a.txt"), path("block"), "--compress", "--ask-password"},
         {"pw", std::nullopt},
         2,
         2,
         "block"},
        {{"batch", path("a.txt"), "-o", path("b2"), "--meta", "k=v", "--encrypt", "--ask-password"},
         {"pw", "pw"},
         0,
         2,
         "b2/a.txt.xmlp"},
        {{"encode", path("a.txt"), path("block"), "--compress", "--ask-password"},
         {"pw", "pw"},
         0,
         2,
         "block"},
        {{"decode", path("block"), path("back.txt"), "--compressed", "--ask-password"},
         {"pw"},
         0,
         1,
         "back.txt"},
    };
    for (const Case& c : cases) {
        // Each case starts with its own answers and an empty prompt list.
        typed = c.typed;
        prompts.clear();
        const std::string what = c.args[0] + " typed " + std::to_string(c.typed.size());
        EXPECT_EQ(run(c.args), c.status) << what << "\n" << err.str();
        EXPECT_EQ(prompts.size(), c.prompts) << what;
        // The output exists exactly when the case succeeds, so the failing encodes must leave no
        // block for the later decode.
        EXPECT_EQ(fs::exists(dir / c.made), c.status == 0) << what;
        // The mismatch message is checked only where a second answer was typed; with no answer,
        // the message is not checked.
        if (c.status == 2 && c.typed.back()) {
            EXPECT_NE(err.str().find("The passwords do not match"), std::string::npos) << what;
            EXPECT_EQ(err.str().find("Usage:"), std::string::npos) << what;
        }
    }
    // Cleared before each case, prompts holds only the decode's single prompt.
    EXPECT_EQ(prompts, (std::vector<std::string>{"Password: "}));
    EXPECT_EQ(test::readFile(dir / "back.txt"), test::randomBytes(3000, 3));
}

// Ctrl-C stops a command between files or entries: what was begun is finished or removed, the
// summary so far is printed, and the exit status is 130.
TEST_F(CliTest, InterruptStopsBetweenFilesAndLeavesNothingHalfDone) {
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
        dir.write(std::string("in/") + name, name);
    }
    // The first poll passes and the second reports Ctrl-C, so the batch stops after a.txt, before
    // b.txt.
    interruptAtPoll(2);
    EXPECT_EQ(run({"--home", path("prog"), "batch", path("in/a.txt"), path("in/b.txt"),
                   path("in/c.txt"), "-o", path("out"), "--meta", "k=v"}),
              130);
    // A stopped run prints the summary so far and ends with status 130.
    EXPECT_NE(out.str().find("*** Batch process stopped - user requested cancel\n"),
              std::string::npos);
    EXPECT_NE(out.str().find("Number of files processed: 1\n"), std::string::npos);
    EXPECT_NE(out.str().find("Number of packages built: 1\n"), std::string::npos);
    EXPECT_TRUE(fs::exists(dir / "out" / "a.txt.xmlp"));
    EXPECT_FALSE(fs::exists(dir / "out" / "b.txt.xmlp"));

    const std::string firstGeneration =
        "<quillbinder><meta>m</meta><!-- WRENFDEMBEDFILEabcWRENFDEMBEDFILE -->";
    dir.write("old1.xmlp", firstGeneration);
    dir.write("old2.xmlp", firstGeneration);
    // The same for convert: old1 is converted and old2 is untouched.
    interruptAtPoll(2);
    EXPECT_EQ(run({"--home", path("prog"), "convert", path("old1.xmlp"), path("old2.xmlp")}), 130);
    EXPECT_NE(out.str().find("*** Conversion stopped - user requested cancel\n"
                             "Number of packages converted: 1 of 2\n"),
              std::string::npos);
    EXPECT_EQ(engine::SniffPackageFile(dir / "old1.xmlp").rootName, "velmoraPackage");
    EXPECT_EQ(test::readFile(dir / "old2.xmlp"), firstGeneration);

    dir.write("three.xmlp", packageOf(3));
    // Polls 1 to 3 come before the three entries, poll 4 after the last one.
    for (const int poll : {2, 4}) {
        // Stopping before the first entry or after the last, split writes no definition and leaves
        // ~tmp empty, even with --keep-temp.
        interruptAtPoll(poll);
        EXPECT_EQ(run({"--home", path("prog"), "split", path("three.xmlp"), "-o", path("def.xml"),
                       "--keep-temp"}),
                  130)
            << poll;
        // err holds only the stop message.
        EXPECT_EQ(err.str(), "Package extraction stopped - user requested cancel.\n");
        EXPECT_FALSE(fs::exists(dir / "def.xml")) << poll;
        EXPECT_TRUE(fs::is_empty(dir / "prog" / "~tmp")) << poll;
    }

    // list and template open packages as the editor does, into data files of their own, and
    // stop between the entries of one package as well as between packages.
    interruptAtPoll(2);
    // Poll 2 falls inside the first package, so nothing is listed.
    EXPECT_EQ(run({"--home", path("prog"), "list", path("three.xmlp"), path("three.xmlp")}), 130);
    EXPECT_EQ(out.str(), "");
    EXPECT_TRUE(fs::is_empty(dir / "prog" / "~tmp"));
    // Poll 5 falls after the first package is listed, so its path appears once.
    interruptAtPoll(5);
    EXPECT_EQ(run({"--home", path("prog"), "list", path("three.xmlp"), path("three.xmlp")}), 130);
    EXPECT_EQ(out.str().find(path("three.xmlp")), 0u);
    EXPECT_EQ(out.str().find(path("three.xmlp"), 1), std::string::npos) << "listed once";
    // template stops whether Ctrl-C comes at poll 2 or at the first poll, and writes no template.
    interruptAtPoll(2);
    EXPECT_EQ(run({"--home", path("prog"), "template", path("three.xmlp"), "-o", path("t")}), 130);
    EXPECT_FALSE(fs::exists(dir / "t.xmlt"));
    EXPECT_TRUE(fs::is_empty(dir / "prog" / "~tmp"));
    interruptAtPoll(1);
    EXPECT_EQ(run({"--home", path("prog"), "template", path("three.xmlp"), "-o", path("t")}), 130);
    EXPECT_FALSE(fs::exists(dir / "t.xmlt"));
    EXPECT_TRUE(fs::is_empty(dir / "prog" / "~tmp"));
    // No part file or ~tmp content anywhere in the test's folder.
    EXPECT_EQ(leftovers(dir.path()), std::vector<std::string>{});
}

// A UTF-16 definition opens as its text: no refusal, and nothing printed that is not text.
TEST_F(CliTest, ListAndTemplateReadUtf16Files) {
    const std::string definition =
        "<?xml version=\"1.0\" encoding=\"UTF-16\"?><velmoraPackage><PackageMetadata>"
        "<meta name=\"k\" content=\"v\"/></PackageMetadata></velmoraPackage>";
    // The text is written in UTF-16 with a byte order mark, first little-endian, then big-endian.
    for (test::Form form : {test::Form::Utf16LeBom, test::Form::Utf16BeBom}) {
        dir.write("wide.xmlp", test::encoded(definition, form));
        ASSERT_EQ(run({"--home", path("prog"), "list", path("wide.xmlp")}), 0) << err.str();
        // Read as text, the model has no entries.
        EXPECT_EQ(out.str(), path("wide.xmlp") + "\tkind=native\tstate=opened package\tfiles=0\n");
        ASSERT_EQ(run({"--home", path("prog"), "template", path("wide.xmlp"), "-o", path("t")}), 0)
            << err.str();
        const std::string templ = test::readFile(dir / "t.xmlt");
        // The template is not UTF-16: it has no NUL byte, and its metadata reads as plain text.
        EXPECT_EQ(templ.find('\0'), std::string::npos);
        EXPECT_NE(templ.find("<meta name=\"k\" content=\"v\"/>"), std::string::npos);
    }
}

TEST_F(CliTest, TemplateWritesTheModelWithoutEntries) {
    // A comment inside PackageMetadata, one entry, and a meta after the entry.
    dir.write(
        "d.xmlp",
        "<velmoraPackage><PackageMetadata><!-- add a <DocumentEncoding> per file -->"
        "<meta name=\"a\" content=\"b\"/></PackageMetadata><DocumentEncoding>"
        "<EncodingMetadata><FileIdentifier>/x</FileIdentifier></EncodingMetadata>"
        "<DocumentData/></DocumentEncoding><meta name=\"c\" content=\"d\"/></velmoraPackage>");
    ASSERT_EQ(run({"--home", path("prog"), "template", path("d.xmlp"), "-o", path("t")}), 0)
        << err.str();
    // The exact output: two CRLF lines before the root, a two-space indent per level, CRLF line
    // ends, the comment and both metas kept, and the entry dropped.
    EXPECT_EQ(
        test::readFile(dir / "t.xmlt"),
        "\r\n\r\n<velmoraPackage>\r\n  <PackageMetadata>\r\n    <!-- add a <DocumentEncoding> "
        "per file -->\r\n    <meta name=\"a\" content=\"b\"/>\r\n  </PackageMetadata>\r\n"
        "  <meta name=\"c\" content=\"d\"/>\r\n</velmoraPackage>\r\n");

    // A document nested past the limit is refused, not written.
    std::string deep = "<velmoraPackage>";
    // 100000 nested elements, far past the 1000 levels named in the message.
    for (int i = 0; i < 100000; ++i) {
        deep += "<e>";
    }
    for (int i = 0; i < 100000; ++i) {
        deep += "</e>";
    }
    dir.write("deep.xmlp", deep + "</velmoraPackage>");
    // Refused with status 1 before anything is written.
    EXPECT_EQ(run({"--home", path("prog"), "template", path("deep.xmlp"), "-o", path("deep")}), 1);
    EXPECT_NE(err.str().find("more than 1000 levels deep"), std::string::npos) << err.str();
    EXPECT_FALSE(fs::exists(dir / "deep.xmlt"));
}

// The real binary, as a script would run it.
// A native template without entries.
constexpr const char* kTemplate =
    "<?xml version=\"1.0\"?>\r\n<velmoraPackage>\r\n<PackageMetadata><meta name=\"Title\" "
    "content=\"Minutes\"/></PackageMetadata>\r\n</velmoraPackage>\r\n";

// build takes a template and --add files, zipping only one and encrypting only another with the
// variable's password. extract writes the files back in folders or flat, and verify checks each
// entry.
TEST_F(CliTest, BuildExtractAndVerifyRoundTrip) {
    dir.write("t.xmlt", kTemplate);
    const std::vector<std::pair<std::string, std::string>> files = {
        {"in/plain.txt", "plain\r\n"},
        {"in/zipped.bin", test::randomBytes(70000, 3)},
        {"in/secret.doc", test::randomBytes(3000, 4)},
        {"in/empty.dat", ""}};
    // -o out/p gains .xmlp.
    std::vector<std::string> args = {"--home",
                                     path("prog"),
                                     "build",
                                     path("t.xmlt"),
                                     "-o",
                                     path("out/p"),
                                     "--compress-only",
                                     path("in/zipped.bin"),
                                     "--encrypt-only",
                                     path("in/secret.doc")};
    for (const auto& [name, content] : files) {
        dir.write(name, content);
        args.push_back("--add");
        args.push_back(path(name.c_str()));
    }
    // The package goes into this folder, made beforehand.
    fs::create_directories(dir / "out");
    environment["VELMORA_PASSWORD"] = "s3cret";
    ASSERT_EQ(run(args), 0) << err.str() << out.str();
    const fs::path package = dir / "out" / "p.xmlp";
    ASSERT_TRUE(fs::exists(package));
    EXPECT_NE(out.str().find("- Number of files packaged: 4"), std::string::npos);
    // The password is not printed.
    EXPECT_EQ(out.str().find("s3cret"), std::string::npos);

    ASSERT_EQ(run({"--home", path("prog"), "extract", package.string(), "-d", path("dest")}), 0)
        << err.str() << out.str();
    ASSERT_EQ(
        run({"--home", path("prog"), "extract", package.string(), "-d", path("flat"), "--flat"}),
        0);
    for (const auto& [name, content] : files) {
        // Folder names below the destination are the identifier's, without its root "/".
        EXPECT_EQ(test::readFile(dir / "dest" / path(name.c_str()).substr(1)), content) << name;
        EXPECT_EQ(test::readFile(dir / "flat" / fs::path(name).filename()), content) << name;
    }

    ASSERT_EQ(run({"--home", path("prog"), "verify", package.string()}), 0) << out.str();
    const std::string printed = out.str();
    // One line per entry.
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 4) << printed;
    EXPECT_NE(out.str().find(path("in/secret.doc") + "\tOK\tsha256\n"), std::string::npos);

    environment["VELMORA_PASSWORD"] = "wrong";
    // A wrong password fails only the encrypted entry's check. Extracting that entry by identifier
    // fails, as does an identifier that no entry has.
    EXPECT_EQ(run({"--home", path("prog"), "verify", package.string()}), 1);
    EXPECT_NE(out.str().find(path("in/secret.doc") + "\tFAILED\t"), std::string::npos);
    EXPECT_EQ(run({"--home", path("prog"), "extract", package.string(), "-d", path("d2"),
                   path("in/secret.doc")}),
              1);
    EXPECT_EQ(
        run({"--home", path("prog"), "extract", package.string(), "-d", path("d3"), "/no/such"}),
        1);
    EXPECT_NE(err.str().find("no file of that identifier"), std::string::npos);
}

TEST_F(CliTest, SplitThenBuildGivesThePackageBack) {
    fs::create_directories(path("prog"));  // the real program makes the home it is given
    dir.write("in/a.txt", "hello");
    dir.write("in/b.bin", test::randomBytes(9000, 5));
    // b.bin is packaged compressed, with metadata k=v.
    ASSERT_EQ(run({"--home", path("prog"), "batch", path("in/a.txt"), path("in/b.bin"), "--meta",
                   "k=v", "--compress", "-o", path("batch")}),
              0);
    const std::string original = path("batch/b.bin.xmlp");
    // split writes the definition, and build turns it back into a package.
    ASSERT_EQ(run({"--home", path("prog"), "split", original, "-o", path("def.xml")}), 0);
    ASSERT_EQ(run({"--home", path("prog"), "build", path("def.xml"), "-o", path("again.xmlp")}), 0)
        << err.str() << out.str();
    ASSERT_EQ(run({"--home", path("prog"), "list", original, path("again.xmlp")}), 0);
    const std::string listing = out.str();
    // Where the second package's lines begin in the listing.
    const std::size_t second = listing.find(path("again.xmlp"));
    ASSERT_NE(second, std::string::npos);
    // The same file, compressed as before; only the package's own path differs.
    EXPECT_EQ(listing.substr(listing.find('\t'), second - listing.find('\t')),
              listing.substr(listing.find('\t', second)));
    // The rebuilt package keeps the metadata.
    EXPECT_NE(test::readFile(dir / "again.xmlp").find("<meta name=\"k\" content=\"v\""),
              std::string::npos);
    ASSERT_EQ(
        run({"--home", path("prog"), "extract", path("again.xmlp"), "-d", path("x"), "--flat"}), 0);
    // Its file extracts to the original bytes.
    EXPECT_EQ(test::readFile(dir / "x" / "b.bin"), test::readFile(dir / "in" / "b.bin"));
}

TEST_F(CliTest, VerifyCatchesAFlippedByte) {
    dir.write("t.xmlt", kTemplate);
    dir.write("in/a.txt", "file contents that span one line");
    ASSERT_EQ(run({"--home", path("prog"), "build", path("t.xmlt"), "-o", path("p.xmlp"), "--add",
                   path("in/a.txt")}),
              0);
    std::string text = test::readFile(dir / "p.xmlp");
    // Base64 turns each 3 bytes into 4 characters, so the first 8 characters of encoded "file
    // contents" are also those of the file's own block, and they mark where the block starts.
    const std::size_t at = text.find(engine::encodeBlock("file contents").substr(0, 8));
    ASSERT_NE(at, std::string::npos);
    // One character flips between A and B, changing the decoded bytes.
    text[at + 1] = text[at + 1] == 'A' ? 'B' : 'A';
    dir.write("p.xmlp", text);
    EXPECT_EQ(run({"--home", path("prog"), "verify", path("p.xmlp")}), 1);
    // verify names the digest mismatch; extract then fails and leaves no file.
    EXPECT_NE(out.str().find("\tFAILED\tSHA-256 mismatch"), std::string::npos) << out.str();
    EXPECT_EQ(run({"--home", path("prog"), "extract", path("p.xmlp"), "-d", path("d")}), 1);
    EXPECT_FALSE(fs::exists(dir / "d" / path("in/a.txt").substr(1)));
}

TEST_F(CliTest, BuildUsageErrors) {
    dir.write("t.xmlt", kTemplate);
    dir.write("a.txt", "a");
    const std::string home = path("prog");
    // No -o.
    EXPECT_EQ(run({"--home", home, "build", path("t.xmlt")}), 2);
    // --compress together with --compress-only.
    EXPECT_EQ(run({"--home", home, "build", path("t.xmlt"), "-o", path("p"), "--compress",
                   "--compress-only", path("a.txt")}),
              2);
    EXPECT_EQ(run({"--home", home, "build", path("t.xmlt"), "-o", path("p"), "--encrypt"}), 2)
        << "encrypting needs a password";
    dir.write("p.xmlp", "x");
    // -o names the input itself.
    EXPECT_EQ(run({"--home", home, "build", path("p.xmlp"), "-o", path("p.xmlp")}), 2);
    // --compress-only naming a file that was not added is not a usage error but status 1, and no
    // package is written.
    EXPECT_EQ(run({"--home", home, "build", path("t.xmlt"), "-o", path("q"), "--add", path("a.txt"),
                   "--compress-only", path("other.txt")}),
              1);
    EXPECT_NE(err.str().find("not a file of the definition"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "q.xmlp"));
}

// No command writes over a file it reads, under whatever name: extract over its package or
// password file, build over its password file, batch over its list (also through a link).
TEST_F(CliTest, NoCommandWritesOverItsOwnInputs) {
    dir.write("t.xmlt", kTemplate);
    // An entry named out.xmlp, the same name as the package about to be built.
    const std::string package = dir.write("in/out.xmlp", "stands in for a package").string();
    dir.write("in/pw", "pw\n");
    ASSERT_EQ(run({"--home", path("prog"), "build", path("t.xmlt"), "-o", path("out"), "--add",
                   package, "--add", path("in/pw")}),
              0)
        << err.str();
    const std::string built = test::readFile(dir / "out.xmlp");
    // Flat into the package's own folder: its file "out.xmlp" would take the package's place.
    EXPECT_EQ(run({"--home", path("prog"), "extract", path("out.xmlp"), "-d", dir.path().string(),
                   "--flat"}),
              2);
    // Refused with status 2, and the package keeps its bytes.
    EXPECT_NE(err.str().find("it is the input file"), std::string::npos) << err.str();
    EXPECT_EQ(test::readFile(dir / "out.xmlp"), built);
    // Flat into in/, the entry pw would land on the password file read for this run.
    EXPECT_EQ(run({"--home", path("prog"), "extract", path("out.xmlp"), "-d", path("in"), "--flat",
                   "--password-file", path("in/pw")}),
              2);
    EXPECT_EQ(test::readFile(dir / "in" / "pw"), "pw\n");

    // The password file named at the package's own output path is refused with status 2.
    EXPECT_EQ(run({"--home", path("prog"), "build", path("t.xmlt"), "-o", path("in/pw.xmlp"),
                   "--encrypt", "--add", package, "--password-file", path("in/pw.xmlp")}),
              2)
        << "the password file may not become the package";

    dir.write("src/a.txt", "a");
    for (const bool throughLink : {false, true}) {
        const fs::path folder = dir / (throughLink ? "linked" : "direct");
        fs::create_directories(folder);
        // The list is the package path itself, or a file that a link at that path points to.
        const fs::path list = throughLink ? dir / "list.txt" : folder / "a.txt.xmlp";
        engine::writeWholeFile(list, path("src/a.txt") + "\n");
        if (throughLink) {
            fs::create_symlink(list, folder / "a.txt.xmlp");
        }
        EXPECT_EQ(run({"--home", path("prog"), "batch", "--files-from", list.string(), "-o",
                       folder.string(), "--meta", "k=v"}),
                  2)
            << throughLink;
        // The list keeps its text.
        EXPECT_EQ(test::readFile(list), path("src/a.txt") + "\n");
    }
    // A link planted at a package's name is replaced, never written through, whether or not
    // packages may be replaced.
    for (const bool overwrite : {true, false}) {
        const fs::path folder = dir / (overwrite ? "planted" : "planted-kept");
        fs::create_directories(folder);
        // The victim is what a write through the link would change.
        const fs::path victim = dir.write(overwrite ? "victim1" : "victim2", "victim");
        fs::create_symlink(victim, folder / "a.txt.xmlp");
        std::vector<std::string> args = {"--home", path("prog"),    "batch",  path("src/a.txt"),
                                         "-o",     folder.string(), "--meta", "k=v"};
        if (!overwrite) {
            args.push_back("--no-overwrite");
        }
        EXPECT_EQ(run(args), 0) << err.str();
        EXPECT_EQ(test::readFile(victim), "victim");
        // With replacing allowed, the package replaces the link; with --no-overwrite the link
        // stays, and the status is still 0.
        EXPECT_EQ(fs::is_symlink(folder / "a.txt.xmlp"), !overwrite);
    }
}

// A batch package records the SHA-256 of its file as a built one does, so verify catches a
// change; its metadata keeps line breaks and refuses what XML cannot carry.
TEST_F(CliTest, BatchPackagesCarryFixityAndWellFormedMetadata) {
    dir.write("src/a.txt", "contents of a batch file");
    // A Title value with a line break and a TAB.
    ASSERT_EQ(run({"--home", path("prog"), "batch", path("src/a.txt"), "-o", path("out"), "--meta",
                   "Title=first line\nsecond\tline"}),
              0)
        << err.str();
    const fs::path package = dir / "out" / "a.txt.xmlp";
    ASSERT_EQ(run({"--home", path("prog"), "verify", package.string()}), 0) << out.str();
    // The batch package's entry checks as sha256.
    EXPECT_NE(out.str().find("\tOK\tsha256\n"), std::string::npos) << out.str();
    // A name with a TAB is the same name to the entry and to its data block.
    dir.write("src/t\tab.txt", "tabbed");
    // A TAB in the file name.
    ASSERT_EQ(run({"--home", path("prog"), "batch", path("src/t\tab.txt"), "-o", path("out"),
                   "--meta", "k=v"}),
              0);
    EXPECT_EQ(run({"--home", path("prog"), "verify", path("out/t\tab.txt.xmlp")}), 0) << out.str();
    std::string text = test::readFile(package);
    // The line break and TAB are kept as &#10; and &#9;.
    EXPECT_NE(text.find("content=\"first line&#10;second&#9;line\""), std::string::npos);
    // The same base64 prefix finds the block's start, and a flip there makes verify fail.
    const std::size_t at = text.find(engine::encodeBlock("contents").substr(0, 8));
    ASSERT_NE(at, std::string::npos);
    text[at + 1] = text[at + 1] == 'A' ? 'B' : 'A';
    dir.write("out/a.txt.xmlp", text);
    EXPECT_EQ(run({"--home", path("prog"), "verify", package.string()}), 1);
    EXPECT_NE(out.str().find("SHA-256 mismatch"), std::string::npos);

    // Each refused value gives status 2 with its reason, and no package is written.
    for (const auto& [meta, says] : std::vector<std::pair<std::string, std::string>>{
             {"Title=bell\x07", "control character U+0007"},
             {"Title=\xff\xfe", "not a character of UTF-8 text"},
             {"Title=\xef\xbf\xbe", "not a character of UTF-8 text"}}) {
        EXPECT_EQ(run({"--home", path("prog"), "batch", path("src/a.txt"), "-o", path("bad"),
                       "--meta", meta}),
                  2);
        EXPECT_NE(err.str().find(says), std::string::npos) << err.str();
        EXPECT_FALSE(fs::exists(dir / "bad" / "a.txt.xmlp"));
    }
}

// A list that cannot be read whole is an error, never a shorter list.
TEST_F(CliTest, AListThatCannotBeReadIsAnError) {
    fs::create_directories(dir / "folder");
    // A 5000-byte first line, beyond the 4096-byte limit.
    dir.write("long.txt", std::string(5000, 'n') + "\n");
    struct Case {
        std::string list;
        std::string says;
    };
    // A folder, an absent file and an overlong line each give status 1, their message, and nothing
    // on out.
    for (const Case& c : std::vector<Case>{{path("folder"), "is a folder"},
                                           {path("missing.txt"), "No such file or directory"},
                                           {path("long.txt"), "longer than 4096 bytes"}}) {
        EXPECT_EQ(run({"--home", path("prog"), "batch", "--files-from", c.list, "-o", path("o")}),
                  1)
            << c.list;
        EXPECT_NE(err.str().find(c.says), std::string::npos) << err.str();
        EXPECT_EQ(out.str(), "");
    }
}

// Files whose names differ only in case cannot both be entries: build refuses rather than drop
// one; options name a file by any spelling of its path; messages give the real reason.
TEST_F(CliTest, BuildNamesFilesExactly) {
    dir.write("t.xmlt", kTemplate);
    dir.write("in/Report.txt", "upper");
    dir.write("in/report.txt", "lower");
    // Two names that differ only in case are refused, and no package is written.
    EXPECT_EQ(run({"--home", path("prog"), "build", path("t.xmlt"), "-o", path("p"), "--add",
                   path("in/Report.txt"), "--add", path("in/report.txt")}),
              1);
    EXPECT_NE(err.str().find("differ only in letter case"), std::string::npos) << err.str();
    EXPECT_FALSE(fs::exists(dir / "p.xmlp"));
    // So is a package whose own entries differ only in case.
    ASSERT_EQ(run({"--home", path("prog"), "build", path("t.xmlt"), "-o", path("two"), "--add",
                   path("in/report.txt")}),
              0);
    std::string text = test::readFile(dir / "two.xmlp");
    // Copies the first entry whole; 19 is the length of "</DocumentEncoding>".
    const std::size_t entry = text.find("<DocumentEncoding>");
    const std::size_t end = text.find("</DocumentEncoding>") + 19;
    std::string copy = text.substr(entry, end - entry);
    // Renames the copy's 10-character identifier and inserts the copy right after the original.
    copy.replace(copy.find("report.txt"), 10, "REPORT.txt");
    text.insert(end, copy);
    dir.write("two.xmlp", text);
    EXPECT_EQ(run({"--home", path("prog"), "build", path("two.xmlp"), "-o", path("again")}), 1);
    EXPECT_NE(err.str().find("differ only in letter case"), std::string::npos) << err.str();

    // --compress-only names the added file by a spelling with ".." and ".", and still selects it.
    ASSERT_EQ(run({"--home", path("prog"), "build", path("t.xmlt"), "-o", path("p"), "--add",
                   path("in/report.txt"), "--compress-only", path("in/../in/./report.txt")}),
              0)
        << err.str();
    ASSERT_EQ(run({"--home", path("prog"), "list", path("p.xmlp")}), 0);
    EXPECT_NE(out.str().find("compression=zip"), std::string::npos) << out.str();

    // A folder given to --add, then a file given as extract's destination.
    EXPECT_EQ(run({"--home", path("prog"), "build", path("t.xmlt"), "-o", path("q"), "--add",
                   path("in")}),
              1);
    EXPECT_NE(err.str().find("a folder; only files can be added"), std::string::npos);
    EXPECT_EQ(run({"--home", path("prog"), "extract", path("p.xmlp"), "-d", path("t.xmlt")}), 1);
    EXPECT_NE(err.str().find("not a folder"), std::string::npos);
}

// An empty package written as one self-closed root is a package like any other.
TEST_F(CliTest, ASelfClosedEmptyPackageOpens) {
    // A self-closed root: sniff and list take it as an empty native package.
    dir.write("empty.xmlp", "<velmoraPackage/>");
    ASSERT_EQ(run({"sniff", path("empty.xmlp")}), 0);
    EXPECT_NE(out.str().find("\troot=velmoraPackage\t"), std::string::npos) << out.str();
    ASSERT_EQ(run({"--home", path("prog"), "list", path("empty.xmlp")}), 0) << err.str();
    EXPECT_EQ(out.str(), path("empty.xmlp") + "\tkind=native\tstate=opened package\tfiles=0\n");
}

TEST_F(CliTest, CtrlCStopsAnExtractBetweenFiles) {
    dir.write("t.xmlt", kTemplate);
    dir.write("in/a.txt", "a");
    dir.write("in/b.txt", "b");
    ASSERT_EQ(run({"--home", path("prog"), "build", path("t.xmlt"), "-o", path("p.xmlp"), "--add",
                   path("in/a.txt"), "--add", path("in/b.txt")}),
              0);
    interruptAtPoll(4);  // two polls while the package opens, one before each file
    EXPECT_EQ(run({"--home", path("prog"), "extract", path("p.xmlp"), "-d", path("d"), "--flat"}),
              130);
    // a.txt was extracted, b.txt was not.
    EXPECT_TRUE(fs::exists(dir / "d" / "a.txt"));
    EXPECT_FALSE(fs::exists(dir / "d" / "b.txt"));
    EXPECT_NE(out.str().find("*** Extraction stopped - user requested cancel"), std::string::npos);
}

TEST(CliBinary, RunsFromTheShell) {
    test::TempDir dir;
    dir.write("a.txt", "hello");
    // Paths are single-quoted for the shell; VEL_CLI_BINARY is the built program's path.
    const std::string command = std::string(VEL_CLI_BINARY) + " --home '" + dir.path().string() +
                                "' batch '" + (dir / "a.txt").string() + "' --meta k=v";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[4096];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        output.append(buffer, n);
    }
    // pclose gives the command's wait status, so 0 means exit status 0.
    EXPECT_EQ(pclose(pipe), 0);
    EXPECT_NE(output.find("Number of packages built: 1"), std::string::npos);
    // Without -o, into xmlexport under the --home folder.
    EXPECT_TRUE(fs::exists(dir / "xmlexport" / "a.txt.xmlp"));
    // The folder named by --home was seeded from the installed data.
    EXPECT_TRUE(fs::exists(dir / "vers.dtd"));
    EXPECT_TRUE(fs::exists(dir / "templates" / "xmlpkg.xmlt"));
}

// Starts the real binary with Ctrl-C at its default action and `descriptors` (its own number,
// ours) in place of its standard ones; -1 when it could not be started.
pid_t startCli(std::vector<std::string> args, const std::vector<std::pair<int, int>>& descriptors) {
    // The program path is argv[0] and also the file posix_spawn runs.
    args.insert(args.begin(), VEL_CLI_BINARY);
    std::vector<char*> argv;
    // args is taken by value, so these pointers stay valid through the spawn.
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Each pair makes the child's descriptor `theirs` a copy of our `ours`; the O_CLOEXEC pipe
    // ends reach the child only as these copies.
    for (const auto& [theirs, ours] : descriptors) {
        posix_spawn_file_actions_adddup2(&actions, ours, theirs);
    }
    posix_spawnattr_t attributes;
    // SIGINT is set back to its default in the child, so a SIGINT ignored by this process does not
    // carry over.
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    // posix_spawn returns an error number rather than setting -1, so pid is set to -1 on any
    // failure.
    if (posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return pid;
}

// Ctrl-C from the terminal reaches the real binary in the middle of a batch: it ends with the
// summary and status 130, and leaves no partial package or scratch file. The test reads the
// log through a small pipe, so the batch cannot run far ahead of the signal.
// Ctrl-C, a job runner's TERM and a closed terminal's HUP all stop between files.
class CliStopSignal : public ::testing::TestWithParam<int> {};
// One run per signal.
INSTANTIATE_TEST_SUITE_P(Signals, CliStopSignal, ::testing::Values(SIGINT, SIGTERM, SIGHUP));

TEST_P(CliStopSignal, StopsABatchBetweenFiles) {
    test::TempDir dir;
    // 100 files of 16 KiB, so the batch is far from done when the signal arrives.
    constexpr int kFiles = 100;
    std::vector<std::string> args = {
        "--home", dir.path().string(), "batch", "-o", (dir / "out").string(), "--meta", "k=v"};
    for (int i = 0; i < kFiles; ++i) {
        const std::string name = "in/f" + std::to_string(i) + ".bin";
        args.push_back(dir.write(name, test::randomBytes(16384, i)).string());
    }
    int pipeEnds[2];
    ASSERT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
#if defined(F_SETPIPE_SZ)
    // Where the pipe size can be set, it is 4096 bytes; a writer blocks once the pipe is full, so
    // the child cannot run far ahead of what the test has read.
    fcntl(pipeEnds[0], F_SETPIPE_SZ, 4096);
#endif
    const pid_t pid = startCli(args, {{STDOUT_FILENO, pipeEnds[1]}});
    // Our write end is closed, so read returns 0 once the child's copy closes.
    close(pipeEnds[1]);
    ASSERT_GT(pid, 0);

    std::string output;
    bool signalled = false;
    char buffer[1024];
    // Reads to end of file, retrying reads cut short by a signal.
    for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0) {
            ASSERT_EQ(errno, EINTR);
            continue;
        }
        output.append(buffer, static_cast<std::size_t>(n));
        // The signal is sent once, when the log reaches the second file.
        if (!signalled && output.find("File: 2 of") != std::string::npos) {
            kill(pid, GetParam());
            signalled = true;
        }
    }
    close(pipeEnds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(signalled) << output;
    // The program must exit on its own, not be ended by the signal.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    // The status tells which signal stopped it, as a shell reports one that ends a program.
    EXPECT_EQ(WEXITSTATUS(status), 128 + GetParam());
    EXPECT_NE(output.find("*** Batch process stopped - user requested cancel\n"),
              std::string::npos);
    // Packages in out, fewer than 100, and the same count as the summary line.
    const auto built = std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator());
    EXPECT_LT(built, kFiles);
    EXPECT_NE(output.find("Number of packages built: " + std::to_string(built) + "\n"),
              std::string::npos);
    EXPECT_EQ(leftovers(dir.path()), std::vector<std::string>{});
}

// A file decoded to standard output comes out alone, the processing log beside it; a compressed
// one encoded to a pipe comes back.
TEST(CliBinary, DecodingToStandardOutputGivesTheBytesAlone) {
    test::TempDir dir;
    const std::string bytes = test::randomBytes(5000, 8);
    dir.write("a.bin", bytes);
    const std::string cli = VEL_CLI_BINARY;
    // Once plain and once compressed; the second decodes with --compressed.
    for (const char* zip : {"", " --compress"}) {
        const std::string block = (dir / "a.b64").string();
        ASSERT_EQ(std::system((cli + " encode '" + (dir / "a.bin").string() + "' '" + block + "'" +
                               zip + " > /dev/null")
                                  .c_str()),
                  0);
        // stderr is discarded, so only standard output is compared.
        const std::string decode = cli + " decode '" + block + "' /dev/stdout" +
                                   (*zip ? " --compressed" : "") + " 2>/dev/null";
        FILE* pipe = popen(decode.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string output;
        char buffer[4096];
        for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
            output.append(buffer, n);
        }
        EXPECT_EQ(pclose(pipe), 0) << zip;
        // Whole strings are compared, and only the size is printed, so random bytes never reach
        // the log.
        EXPECT_TRUE(output == bytes) << zip << ": " << output.size() << " bytes";
    }
    // A compressed block written to a pipe, whose start cannot be written again, goes through a
    // scratch archive and comes out whole.
    const std::string piped = (dir / "piped.b64").string();
    // Encoded to a pipe that cat copies to a file, which is then decoded back.
    ASSERT_EQ(std::system((cli + " encode --compress '" + (dir / "a.bin").string() +
                           "' /dev/stdout 2>/dev/null | cat > '" + piped + "'")
                              .c_str()),
              0);
    ASSERT_EQ(std::system((cli + " decode --compressed '" + piped + "' '" +
                           (dir / "back.bin").string() + "' > /dev/null")
                              .c_str()),
              0);
    EXPECT_TRUE(test::readFile(dir / "back.bin") == bytes);
}

// Output that cannot be written is a failure, never a silent success.
// A stop that comes while one long piece of work runs (here a read that never ends) ends the
// program within a second, with the scratch file it was writing removed.
TEST(CliBinary, AStopInsideOneLongFileEndsSoonAndLeavesNothing) {
    test::TempDir dir;
    const fs::path fifo = dir / "endless";
    // A FIFO as the input file.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opened here for reading and writing, the FIFO has a writer that never writes, so the CLI's
    // read waits without end instead of seeing end of file.
    const int keepOpen = open(fifo.c_str(), O_RDWR | O_CLOEXEC);  // a writer that never writes
    ASSERT_GE(keepOpen, 0);
    const pid_t pid = startCli(
        {"--home", (dir / "home").string(), "encode", fifo.string(), (dir / "out.b64").string()},
        {});
    ASSERT_GT(pid, 0);
    bool begun = false;
    // Up to 500 checks, 10 ms apart, for a part file or ~tmp content, the sign that the output was
    // begun.
    for (int i = 0; i < 500 && !begun; ++i) {
        begun = !leftovers(dir.path()).empty();
        usleep(10000);
    }
    EXPECT_TRUE(begun) << "the output was begun";
    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    close(keepOpen);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    // Exit status 128 + SIGTERM, with the scratch file removed and no output written.
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
    EXPECT_EQ(leftovers(dir.path()), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(dir / "out.b64"));
}

TEST(CliBinary, AnUnwritableStandardOutputFails) {
    test::TempDir dir;
    dir.write("a.txt", "hello");
    // Every write to /dev/full fails.
    const std::string command = std::string(VEL_CLI_BINARY) + " sniff '" +
                                (dir / "a.txt").string() + "' > /dev/full 2>/dev/null";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    // The failed output gives status 1.
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

// Ctrl-C at the hidden password prompt ends the program as before, but gives the terminal its
// echo back.
TEST(CliBinary, CtrlCAtThePasswordPromptGivesTheEchoBack) {
    test::TempDir dir;
    dir.write("a.txt", "a");
    // A pseudo-terminal pair: the child's standard input is the terminal side, and its err goes to
    // a pipe.
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) {
        GTEST_SKIP() << "no pseudo-terminal on this machine";
    }
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(terminal, 0);
    int errEnds[2];
    ASSERT_EQ(pipe2(errEnds, O_CLOEXEC), 0);
    const pid_t pid = startCli({"--home", dir.path().string(), "encode", (dir / "a.txt").string(),
                                (dir / "b").string(), "--compress", "--ask-password"},
                               {{STDIN_FILENO, terminal}, {STDERR_FILENO, errEnds[1]}});
    close(errEnds[1]);
    ASSERT_GT(pid, 0);
    std::string prompt;
    char c;
    // Reads one byte at a time until the prompt appears, so the terminal mode is read only while
    // the prompt waits.
    while (prompt.find("Password: ") == std::string::npos && read(errEnds[0], &c, 1) == 1) {
        prompt += c;
    }
    termios mode{};
    tcgetattr(terminal, &mode);
    // ECHO is off while the prompt waits.
    EXPECT_EQ(mode.c_lflag & ECHO, 0u) << "the prompt hides what is typed";
    kill(pid, SIGINT);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // Unlike a batch stop, Ctrl-C at the prompt ends the program by SIGINT itself.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT);
    tcgetattr(terminal, &mode);
    // Echo is on again, and no output was written.
    EXPECT_NE(mode.c_lflag & ECHO, 0u);
    EXPECT_FALSE(fs::exists(dir / "b"));
    close(errEnds[0]);
    close(terminal);
    close(master);
}

}  // namespace
}  // namespace vel::cli
