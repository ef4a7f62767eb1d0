// velpack-cli find: criteria from profiles and --meta, output order and escaping, exit status.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "cli/command.h"
#include "cli_runner.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace vel::cli {
namespace {

// Wraps meta elements in the package layout the tests use: a PackageMetadata block with CRLF line
// ends, followed by an empty DocumentEncoding element.
std::string package(const std::string& metas) {
    return "<velmoraPackage>\r\n<PackageMetadata>\r\n" + metas +
           "\r\n</PackageMetadata>\r\n<DocumentEncoding></DocumentEncoding></velmoraPackage>";
}

// Name and content are pasted in unescaped, so a caller that wants an entity in the attribute must
// write it out, as the ampersand cases do.
std::string meta(const std::string& name, const std::string& content) {
    return "<meta name=\"" + name + "\" content=\"" + content + "\"/>";
}

// Lays out a small package tree and a search profile in the temporary folder, then runs the find
// command through the shared CLI runner.
class FindCommandTest : public ::testing::Test, public test::CliRunner {
  protected:
    // Prepends the command name so each test passes only DIR and its options.
    int run(std::vector<std::string> args) {
        args.insert(args.begin(), "find");
        return CliRunner::run(args);
    }
    std::string path(const std::string& name) const { return (dir / name).string(); }

    // The three packages differ in the case of the extension, the meta names and the values. One
    // search can therefore show that matching ignores case: Smith in a.xmlp and SMITH in c.XMLP
    // are both found, and Jones in b.xmlp is not.
    void SetUp() override {
        dir.write("tree/a.xmlp",
                  package(meta("Title", "Annual Report") + meta("Creator", "Smith")));
        dir.write("tree/b.xmlp", package(meta("Title", "Report") + meta("Creator", "Jones")));
        dir.write("tree/sub/c.XMLP", package(meta("title", "report") + meta("creator", "SMITH")));
        // The profile lives under home/searchprofiles, where --profile people finds it by name.
        // The first case expects it to select a.xmlp and sub/c.XMLP.
        dir.write("home/searchprofiles/people.vlpf",
                  "2,3\r\ncw 0,150\r\ncw 1,150\r\n0,1,Creator\r\n1,1,smith\r\n0,2,Title\r\n");
    }
};

struct FindCase {
    const char* name;
    std::vector<std::string> options;
    std::vector<std::string> found;  // relative to the tree, in the order printed
    // Expected exit status: 0 when something is found, 1 when nothing is.
    int status;
};

// --no-recurse keeps the profile-file case to a.xmlp because c.XMLP sits in a subfolder. Under
// --exact, a partial value such as annual no longer matches.
TEST_F(FindCommandTest, CriteriaAndOptions) {
    // The walk takes a folder's files before its subfolders; a.xmlp and b.xmlp may come in
    // either order, so each case names at most one of them.
    const FindCase cases[] = {
        {"profile rows with a value", {"--profile", "people"}, {"a.xmlp", "sub/c.XMLP"}, 0},
        {"profile then --meta", {"--profile", "people", "--meta", "Title=annual"}, {"a.xmlp"}, 0},
        {"profile file",
         {"--profile-file", path("home/searchprofiles/people.vlpf"), "--no-recurse"},
         {"a.xmlp"},
         0},
        {"exact", {"--meta", "title=annual report", "--exact"}, {"a.xmlp"}, 0},
        {"exact needs the whole value", {"--meta", "title=annual", "--exact"}, {}, 1},
        {"no match", {"--meta", "creator=nobody"}, {}, 1},
        {"value holding =", {"--meta", "creator=a=b"}, {}, 1},
        {"one reader", {"--profile", "people", "--readers", "1"}, {"a.xmlp", "sub/c.XMLP"}, 0},
    };
    for (const FindCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args{path("tree")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        EXPECT_EQ(run(args), c.status) << err.str();
        std::string expected;
        for (const std::string& name : c.found) {
            // Each found package is printed as its full path on a line of its own. Output is
            // compared whole, so every run must start with empty streams.
            expected += (dir / "tree" / name).string() + "\n";
        }
        EXPECT_EQ(out.str(), expected);
    }
}

// A file with the package extension but no package content is not listed; it is counted as skipped
// on standard error. That leaves three lines, for a, b and c.
TEST_F(FindCommandTest, NoCriteriaListsEveryPackage) {
    dir.write("tree/sub/not.xmlp", "plain text");
    EXPECT_EQ(run({path("tree")}), 0);
    const std::string printed = out.str();
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 3);
    EXPECT_NE(err.str().find("1 files or folders skipped"), std::string::npos);
}

// Each list gives status 2, nothing on standard output and a message on standard error. The lists
// cover a missing or repeated DIR, --meta without a name or value, both profile options at once,
// an unknown profile, a DIR that is a file or absent, an unknown option, and a bad reader count.
TEST_F(FindCommandTest, UsageErrors) {
    const std::vector<std::vector<std::string>> bad = {
        {},
        {path("tree"), path("tree")},
        {path("tree"), "--meta", "novalue"},
        {path("tree"), "--meta", "=x"},
        {path("tree"), "--meta", "x="},
        {path("tree"), "--profile", "people", "--profile-file", "f"},
        {path("tree"), "--profile", "missing"},
        {path("tree/a.xmlp")},
        {path("none")},
        {path("tree"), "--bogus"},
        {path("tree"), "--readers", "0"},
        {path("tree"), "--readers", "2x"},
    };
    for (const auto& args : bad) {
        SCOPED_TRACE(::testing::PrintToString(args));
        EXPECT_EQ(run(args), 2);
        EXPECT_EQ(out.str(), "");
        EXPECT_NE(err.str(), "");
    }
}

// Names from the file system never add a line to what scripts read; "=" stays in the name.
TEST_F(FindCommandTest, PrintedPathsAreEscapedAndWhole) {
    // The newline in the file name comes out as a backslash followed by n, so the path stays on
    // one line.
    dir.write("odd/x=y\nz.xmlp", package(meta("Title", "t")));
    EXPECT_EQ(run({path("odd")}), 0);
    EXPECT_EQ(out.str(), path("odd") + "/x=y\\nz.xmlp\n");
}

TEST_F(FindCommandTest, InterruptPrintsTheMatchesSoFar) {
    for (int i = 0; i < 50; ++i) {
        dir.write("many/p" + std::to_string(i) + ".xmlp", package(meta("Title", "t")));
    }
    // The interrupt check answers yes from its eleventh poll on. The command then stops with
    // status 130, having printed fewer than ten of the fifty matches.
    interrupted = [polls = 0]() mutable { return ++polls > 10; };
    EXPECT_EQ(run({path("many")}), 130);
    const std::string printed = out.str();
    EXPECT_LT(std::count(printed.begin(), printed.end(), '\n'), 10);
}

// The walk stays inside DIR unless links are to be followed; what the user typed matches the
// metadata as it reads; a package without files is found by its metadata.
TEST_F(FindCommandTest, LinksEscapesAndPackagesWithoutFiles) {
    // far.xmlp lies outside the walked folder and is reached only through the link made below. Its
    // ampersand is written raw.
    dir.write("outside/far.xmlp", package(meta("Title", "Smith & Jones")));
    dir.write("walk/near.xmlp", package(meta("Title", "Smith &amp; Jones")));
    // bare.xmlp holds a numeric entity and no DocumentEncoding element, and closed.xmlp is an
    // empty package. The no-criteria case still finds both.
    dir.write("walk/bare.xmlp", "<velmoraPackage>\r\n<PackageMetadata>\r\n" +
                                    meta("Title", "Smith &#38; Jones") +
                                    "\r\n</PackageMetadata>\r\n</velmoraPackage>\r\n");
    dir.write("walk/closed.xmlp", "<velmoraPackage/>");
    fs::create_directory_symlink(dir / "outside", dir / "walk" / "link");
    const FindCase cases[] = {
        {"links not followed",
         {"--meta", "title=smith & jones", "--exact"},
         {"bare.xmlp", "near.xmlp"},
         0},
        {"links followed",
         {"--meta", "title=smith & jones", "--exact", "--follow-links"},
         {"bare.xmlp", "link/far.xmlp", "near.xmlp"},
         0},
        {"escaped text is not what is typed", {"--meta", "title=&amp;"}, {}, 1},
        {"no criteria", {}, {"bare.xmlp", "closed.xmlp", "near.xmlp"}, 0},
    };
    for (const FindCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args{path("walk")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        EXPECT_EQ(run(args), c.status) << err.str();
        std::vector<std::string> found;
        std::istringstream lines(out.str());
        // Lines are made relative to walk and then sorted, so the case does not depend on the
        // walk's order.
        for (std::string line; std::getline(lines, line);) {
            found.push_back(fs::path(line).lexically_relative(dir / "walk").generic_string());
        }
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, c.found);
    }
}

// The system's own trees are refused with the reason, on standard error.
TEST_F(FindCommandTest, SystemTreesAreRefused) {
    if (!fs::is_directory("/proc/self")) {
        GTEST_SKIP() << "no proc file system here";
    }
    EXPECT_EQ(run({"/proc"}), 2);
    EXPECT_EQ(out.str(), "");
    EXPECT_NE(err.str().find("/proc is on the proc file system"), std::string::npos) << err.str();
    // A missing DIR reports the system's error text instead.
    EXPECT_EQ(run({path("none")}), 2);
    EXPECT_NE(err.str().find("No such file or directory"), std::string::npos) << err.str();
}

}  // namespace
}  // namespace vel::cli
