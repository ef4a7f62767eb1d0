// The folder walk: which files are checked, the order of results with several readers,
// cancellation, and trees that fight back.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "engine/threads.h"
#include "finder/folder_reader.h"
#include "finder/package_search.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace vel::finder {
namespace {

std::string package(const std::string& title) {
    return "<velmoraPackage><PackageMetadata><meta name=\"title\" content=\"" + title +
           "\"/></PackageMetadata><DocumentEncoding></DocumentEncoding></velmoraPackage>";
}

class Recorder : public SearchObserver {
  public:
    std::vector<fs::path> found;
    SearchProgress last;
    std::function<bool()> cancelWhen = [] { return false; };
    void matched(const fs::path& path) override { found.push_back(path); }
    void progress(const SearchProgress& progress) override { last = progress; }
    bool cancelled() override { return cancelWhen(); }
};

SearchOptions optionsFor(const fs::path& location, std::vector<std::string> criteria = {}) {
    SearchOptions options;
    options.location = location;
    options.criteria = parseCriteria(criteria);
    return options;
}

std::vector<std::string> names(const std::vector<fs::path>& paths, const fs::path& root) {
    std::vector<std::string> out;
    for (const fs::path& p : paths) {
        out.push_back(p.lexically_relative(root).generic_string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

TEST(PackageSearch, FindsPackagesByExtensionAndSubfolders) {
    test::TempDir dir;
    dir.write("a.xmlp", package("river report"));
    dir.write("B.XMLP", package("river"));
    dir.write(".xmlp", package("river"));
    dir.write("c.xmlp", package("lake"));
    dir.write("river.xml", package("river"));
    dir.write("sub/deeper/d.Xmlp", package("River"));
    dir.write("sub/plain.xmlp", "not a package");

    Recorder all;
    SearchOptions options = optionsFor(dir.path(), {"title=river"});
    EXPECT_EQ(searchPackages(options, all), SearchOutcome::Finished);
    EXPECT_EQ(names(all.found, dir.path()),
              (std::vector<std::string>{".xmlp", "B.XMLP", "a.xmlp", "sub/deeper/d.Xmlp"}));
    EXPECT_EQ(all.last.found, 6u);
    EXPECT_EQ(all.last.checked, 6u);
    EXPECT_EQ(all.last.matched, 4u);
    EXPECT_EQ(all.last.unreadable, 1u);

    Recorder top;
    options.recurse = false;
    searchPackages(options, top);
    EXPECT_EQ(names(top.found, dir.path()),
              (std::vector<std::string>{".xmlp", "B.XMLP", "a.xmlp"}));
}

// With several readers finishing in any order, results come in the order of a one-reader walk.
TEST(PackageSearch, ResultsKeepTheWalkOrder) {
    test::TempDir dir;
    for (int folder = 0; folder < 6; ++folder) {
        for (int file = 0; file < 150; ++file) {
            dir.write("f" + std::to_string(folder) + "/p" + std::to_string(file) + ".xmlp",
                      package(file % 3 == 0 ? "hit" : "miss"));
        }
    }
    const SearchOptions options = optionsFor(dir.path(), {"title=hit"});
    const auto jittery = [&](const fs::path& path) {
        // Later files tend to finish first.
        std::this_thread::sleep_for(
            std::chrono::microseconds(std::hash<std::string>()(path) % 300));
        return CheckPackageMetadata(path, options.criteria, false);
    };
    SearchOptions one = options;
    one.readers = 1;
    Recorder single;
    searchPackages(one, single);
    SearchOptions many = options;
    many.readers = 8;
    Recorder parallel;
    searchPackages(many, parallel, jittery);
    ASSERT_EQ(single.found.size(), 300u);
    EXPECT_EQ(parallel.found, single.found);
    // Readers that cannot start leave the work to those that did, or to the walker itself.
    for (const unsigned failFrom : {1u, 3u}) {
        engine::setThreadStartsFailingFrom(failFrom);
        Recorder fewer;
        searchPackages(many, fewer, jittery);
        engine::setThreadStartsFailingFrom(std::nullopt);
        EXPECT_EQ(fewer.found, single.found) << failFrom;
    }
}

// Stopping keeps the matches reported so far and reports none after.
TEST(PackageSearch, CancelKeepsResultsSoFar) {
    test::TempDir dir;
    for (int file = 0; file < 200; ++file) {
        dir.write("p" + std::to_string(file) + ".xmlp", package("hit"));
    }
    Recorder recorder;
    int asked = 0;
    std::vector<fs::path> atCancel;
    recorder.cancelWhen = [&] {
        if (++asked == 50) {
            atCancel = recorder.found;
        }
        return asked >= 50;
    };
    SearchOptions options = optionsFor(dir.path(), {"title=hit"});
    options.readers = 4;
    EXPECT_EQ(searchPackages(options, recorder), SearchOutcome::Cancelled);
    EXPECT_GE(recorder.found.size(), atCancel.size());
    EXPECT_LT(recorder.found.size(), 50u);
    // What came is a prefix of the uncancelled walk.
    Recorder full;
    searchPackages(options, full);
    ASSERT_EQ(full.found.size(), 200u);
    EXPECT_TRUE(std::equal(recorder.found.begin(), recorder.found.end(), full.found.begin()));
}

// Names are kept whole, "=" included.
TEST(PackageSearch, PathsHoldingEqualsSigns) {
    test::TempDir dir;
    const fs::path file = dir.write("a=b/c=d.xmlp", package("hit"));
    Recorder recorder;
    searchPackages(optionsFor(dir.path(), {"title=hit"}), recorder);
    EXPECT_EQ(recorder.found, std::vector<fs::path>{file});
}

TEST(PackageSearch, HostileTreesAreSkippedAndCounted) {
    test::TempDir dir;
    const fs::path good = dir.write("tree/good.xmlp", package("hit"));
    dir.write("tree/cut.xmlp", "<velmoraPackage><PackageMetadata><meta name=\"title\" con");
    dir.write("tree/endless.xmlp",
              "<velmoraPackage><PackageMetadata>" + std::string(kMaxHeaderBytes, ' '));
    fs::create_directory_symlink("..", dir / "tree" / "loop");
    fs::create_symlink("self.xmlp", dir / "tree" / "self.xmlp");
    fs::create_symlink("nowhere.xmlp", dir / "tree" / "dangling.xmlp");
    ASSERT_EQ(mkfifo((dir / "tree" / "pipe.xmlp").c_str(), 0600), 0);
    fs::create_directories(dir / "tree" / "vanishing");
    dir.write("tree/vanishing/x.xmlp", package("hit"));

    Recorder recorder;
    // The walk asks before the folder and before each of its three regular package files; the
    // next question comes before a subfolder, when "vanishing" is listed but not yet entered.
    int asked = 0;
    recorder.cancelWhen = [&] {
        if (++asked == 5) {
            fs::remove_all(dir / "tree" / "vanishing");
        }
        return false;
    };
    EXPECT_EQ(searchPackages(optionsFor(dir / "tree", {"title=hit"}), recorder),
              SearchOutcome::Finished);
    EXPECT_FALSE(fs::exists(dir / "tree" / "vanishing"));
    EXPECT_EQ(recorder.found, std::vector<fs::path>{good});
    // Endless header, link loop, dangling link, pipe, and the folder that went away.
    EXPECT_EQ(recorder.last.unreadable, 5u);
}

TEST(PackageSearch, MissingLocationFinishesEmpty) {
    test::TempDir dir;
    Recorder recorder;
    EXPECT_EQ(searchPackages(optionsFor(dir / "none"), recorder), SearchOutcome::Finished);
    EXPECT_TRUE(recorder.found.empty());
    EXPECT_EQ(recorder.last.unreadable, 1u);
}

struct LinkCase {
    const char* name;
    bool followLinks;
    std::vector<std::string> found;  // relative to the location, sorted
    std::uint64_t skipped;
};

// The walk stays inside the location: links to folders or packages outside (or inside) are not
// followed unless asked; followed, a link to a device is still never opened.
TEST(PackageSearch, LinksAreFollowedOnlyWhenAsked) {
    test::TempDir dir;
    dir.write("tree/in.xmlp", package("hit"));
    dir.write("outside/out.xmlp", package("hit"));
    dir.write("outside/deeper/far.xmlp", package("hit"));
    fs::create_directory_symlink(dir / "outside", dir / "tree" / "folder-link");
    fs::create_symlink(dir / "outside" / "out.xmlp", dir / "tree" / "file-link.xmlp");
    fs::create_symlink("/dev/zero", dir / "tree" / "zero.xmlp");
    const LinkCase cases[] = {
        // The two links named like packages are counted as skipped.
        {"links not followed", false, {"in.xmlp"}, 2},
        // Followed: the device is skipped, the rest found.
        {"links followed",
         true,
         {"file-link.xmlp", "folder-link/deeper/far.xmlp", "folder-link/out.xmlp", "in.xmlp"},
         1},
    };
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(c.name);
        SearchOptions options = optionsFor(dir / "tree", {"title=hit"});
        options.followLinks = c.followLinks;
        Recorder recorder;
        EXPECT_EQ(searchPackages(options, recorder), SearchOutcome::Finished);
        EXPECT_EQ(names(recorder.found, dir / "tree"), c.found);
        EXPECT_EQ(recorder.last.unreadable, c.skipped);
    }
    // The location itself may be a link: the user named it.
    Recorder named;
    fs::create_directory_symlink(dir / "tree", dir / "tree-link");
    searchPackages(optionsFor(dir / "tree-link", {"title=hit"}), named);
    EXPECT_EQ(names(named.found, dir / "tree-link"), std::vector<std::string>{"in.xmlp"});
}

// A folder that is swapped for a link to elsewhere between being listed and being entered is
// not walked: what is entered must be what was listed.
TEST(PackageSearch, AFolderSwappedAfterListingIsNotEntered) {
    test::TempDir dir;
    dir.write("tree/a.xmlp", package("hit"));
    dir.write("tree/sub/b.xmlp", package("hit"));
    dir.write("elsewhere/secret.xmlp", package("hit"));
    dir.write("elsewhere/sub/secret.xmlp", package("hit"));
    for (const bool followLinks : {false, true}) {
        SCOPED_TRACE(followLinks);
        Recorder recorder;
        // Asked before "tree", before a.xmlp, then before "sub", listed but not yet entered.
        int asked = 0;
        recorder.cancelWhen = [&] {
            if (++asked == 3) {
                fs::rename(dir / "tree" / "sub", dir / "moved");
                fs::create_directory_symlink(dir / "elsewhere" / "sub", dir / "tree" / "sub");
            }
            return false;
        };
        SearchOptions options = optionsFor(dir / "tree", {"title=hit"});
        options.followLinks = followLinks;
        searchPackages(options, recorder);
        EXPECT_EQ(names(recorder.found, dir / "tree"), std::vector<std::string>{"a.xmlp"});
        EXPECT_EQ(recorder.last.unreadable, 1u);
        fs::remove(dir / "tree" / "sub");
        fs::rename(dir / "moved", dir / "tree" / "sub");
    }
}

// The kernel's own trees are never walked, and a pipe or link at a package's path is never
// waited on or followed when the file is read.
TEST(PackageSearch, SystemTreesPipesAndDevicesAreNeverRead) {
    if (fs::is_directory("/proc/self")) {
        EXPECT_EQ(systemFileSystem("/proc"), std::optional<std::string>("proc"));
        Recorder recorder;
        EXPECT_EQ(searchPackages(optionsFor("/proc"), recorder), SearchOutcome::Finished);
        EXPECT_TRUE(recorder.found.empty());
        EXPECT_EQ(recorder.last.found, 0u);
    }
    test::TempDir dir;
    EXPECT_EQ(systemFileSystem(dir.path()), std::nullopt);
    ASSERT_EQ(mkfifo((dir / "pipe.xmlp").c_str(), 0600), 0);
    EXPECT_TRUE(ReadPackageHeader(dir / "pipe.xmlp").unreadable);
    EXPECT_TRUE(ReadPackageHeader("/dev/zero").unreadable);
    const fs::path real = dir.write("real.xmlp", package("hit"));
    fs::create_symlink(real, dir / "link.xmlp");
    EXPECT_EQ(ReadPackageHeader(dir / "link.xmlp").kind, PackageKind::Native);
    EXPECT_TRUE(ReadPackageHeader(dir / "link.xmlp", kMaxHeaderBytes, false).unreadable);
    EXPECT_EQ(CheckPackageMetadata(dir / "link.xmlp", parseCriteria({"title=hit"}), false, false),
              CheckResult::Unreadable);
}

}  // namespace
}  // namespace vel::finder

namespace vel::finder {
namespace {

// VERS V3 objects are found by the values of their metadata packages, whatever the letter case
// of the criterion's name; one without the value, or no V3 object at all, is not.
TEST(PackageSearch, FindsV3ObjectsByTheirMetadata) {
    test::TempDir dir;
    const fs::path data = VEL_V3_DATA_DIR;
    fs::create_directories(dir / "sub");
    fs::copy_file(data / "minutes-2026-03.veo.zip", dir / "minutes-2026-03.veo.zip");
    fs::copy_file(data / "two-records.veo.zip", dir / "sub" / "two-records.VEO.ZIP");
    dir.write("fake.veo.zip", "not a zip");
    struct Case {
        std::vector<std::string> criteria;
        bool exact;
        std::vector<std::string> found;
    };
    const std::vector<Case> cases = {
        {{"Title=board minutes"}, false, {"minutes-2026-03.veo.zip"}},
        {{"title=Seventh record"}, true, {"sub/two-records.VEO.ZIP"}},
        {{"title=Seventh"}, true, {}},
        {{"Creator=clerk", "identifier=records/7"}, false, {"sub/two-records.VEO.ZIP"}},
        {{"Creator=clerk", "identifier=2026-03"}, false, {}},
        {{"publisher=Example Agency", "date=2026-12-13"},
         false,
         {"minutes-2026-03.veo.zip", "sub/two-records.VEO.ZIP"}},
        {{"subject=minutes"}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.criteria.front());
        Recorder recorder;
        SearchOptions options = optionsFor(dir.path(), c.criteria);
        options.exact = c.exact;
        EXPECT_EQ(searchPackages(options, recorder), SearchOutcome::Finished);
        EXPECT_EQ(names(recorder.found, dir.path()), c.found);
    }
    EXPECT_EQ(CheckPackageMetadata(dir / "fake.veo.zip", {}, false), CheckResult::NotPackage);
}

}  // namespace
}  // namespace vel::finder
