/*
 * Tests the extraction safety helpers. extractTargetFor splits a stored identifier into folders
 * and a file name, refusing names that would leave the destination. prepareFolders creates the
 * folder chain without passing through links or files. putInPlace moves a finished scratch file
 * onto its target.
 */
#include "packaging/safe_extraction.h"

#include <gtest/gtest.h>

#include "engine/errors.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace vel::packaging {
namespace {

TEST(ExtractTarget, IdentifiersFromOutside) {
    struct Case {
        std::string identifier;
        std::vector<std::string> folders;
        std::string name;
        bool refused;
    };
    // Drive letters, UNC server and share, "." and empty components are dropped. Any "..", a
    // trailing separator (empty name) or an embedded NUL gives a refusal.
    const std::vector<Case> cases = {
        {"C:\\docs\\sub\\a.txt", {"docs", "sub"}, "a.txt", false},
        {"a.txt", {}, "a.txt", false},
        {"/etc/x", {"etc"}, "x", false},
        {"\\\\server\\share\\d\\f.txt", {"d"}, "f.txt", false},
        {"C:docs/./x", {"docs"}, "x", false},
        {"/home//u/x", {"home", "u"}, "x", false},
        {"..\\..\\x", {}, "x", true},
        {"C:\\..\\x", {}, "x", true},
        {"/a/../../x", {}, "x", true},
        {"C:\\docs\\..", {}, "..", true},
        {"C:\\docs\\", {}, "", true},
        {std::string("a\0b", 3), {}, std::string("a\0b", 3), true},
    };
    for (const Case& c : cases) {
        const ExtractTarget target = extractTargetFor(c.identifier, true);
        EXPECT_EQ(!target.refusal.empty(), c.refused) << c.identifier << ": " << target.refusal;
        EXPECT_EQ(target.name, c.name) << c.identifier;
        if (!c.refused) {
            EXPECT_EQ(target.folders, c.folders) << c.identifier;
        }
    }
    // Without folder names only the file name counts.
    EXPECT_TRUE(extractTargetFor("..\\..\\x", false).refusal.empty());
    EXPECT_FALSE(extractTargetFor("C:\\docs\\..", false).refusal.empty());
    // Returns the first folder under the root with a trailing backslash, or "" when the file sits
    // directly in the root.
    EXPECT_EQ(folderBelowRoot("C:\\a.txt"), "");
    EXPECT_EQ(folderBelowRoot("\\\\srv\\share\\a.txt"), "");
    EXPECT_EQ(folderBelowRoot("C:\\docs\\a.txt"), "docs\\");
}

TEST(PrepareFolders, NeverThroughALinkOrAFile) {
    test::TempDir dir;
    const fs::path destination = dir / "dest";
    const fs::path outside = dir / "outside";
    fs::create_directories(destination);
    fs::create_directories(outside);
    fs::create_directory_symlink(outside, destination / "docs");
    dir.write("dest/plain", "x");

    std::vector<fs::path> told;
    const auto tell = [&told](const fs::path& p) { told.push_back(p); };
    // "docs" is a link to another folder, so creating "sub" there would write outside the
    // destination; the folder must stay empty.
    FolderOutcome linked = prepareFolders(destination, {"docs", "sub"}, tell);
    EXPECT_EQ(linked.kind, FolderOutcome::Refused);
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_EQ(prepareFolders(destination, {"plain", "sub"}, tell).kind, FolderOutcome::Refused);
    // Nothing is reported on refusal; for a success, each created folder is reported in order,
    // parent first.
    EXPECT_TRUE(told.empty());

    const FolderOutcome made = prepareFolders(destination, {"a", "b"}, tell);
    EXPECT_EQ(made.kind, FolderOutcome::Ready);
    EXPECT_EQ(made.folder, destination / "a" / "b");
    EXPECT_EQ(told, (std::vector<fs::path>{destination / "a", destination / "a" / "b"}));
}

TEST(PutInPlace, ReplacesALinkInsteadOfWritingThroughIt) {
    test::TempDir dir;
    const fs::path victim = dir.write("victim", "keep");
    fs::create_symlink(victim, dir / "target");
    const fs::path scratch = dir.write("scratch", "new");
    // The link itself is replaced by a regular file holding the new content, and the file it
    // pointed to is left as it was.
    putInPlace(scratch, dir / "target");
    EXPECT_EQ(test::readFile(victim), "keep");
    EXPECT_FALSE(fs::is_symlink(dir / "target"));
    EXPECT_EQ(test::readFile(dir / "target"), "new");

    fs::create_directory(dir / "folder");
    const fs::path second = dir.write("scratch2", "x");
    // An existing directory is never replaced and raises IoError.
    EXPECT_THROW(putInPlace(second, dir / "folder"), engine::IoError);

    // A replaced file keeps its permission bits.
    const fs::path kept = dir.write("kept", "old");
    // Set to owner read and write only, so the test can show these bits survive the replacement.
    fs::permissions(kept, fs::perms::owner_read | fs::perms::owner_write);
    putInPlace(dir.write("scratch3", "y"), kept);
    EXPECT_EQ(fs::status(kept).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace
}  // namespace vel::packaging
