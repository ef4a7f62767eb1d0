#include "engine/file_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "engine/errors.h"

#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace vel::engine {
namespace {

void replaceWith(const fs::path& target, const std::string& text) {
    ReplacingOutputFile out(target);
    out.file().write(text);
    out.commit();
}

// The files of a folder other than `except`.
std::vector<fs::path> othersIn(const fs::path& folder, const fs::path& except) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path() != except) {
            found.push_back(entry.path());
        }
    }
    return found;
}

TEST(ReplacingOutputFile, KeepsThePermissionsOfTheFileItReplaces) {
    const test::TempDir dir;
    for (const fs::perms mode :
         {fs::perms(0600), fs::perms(0640), fs::perms(0755), fs::perms(0444), fs::perms(0604)}) {
        const fs::path target = dir.write("secret.txt", "old");
        fs::permissions(target, mode, fs::perm_options::replace);
        {
            ReplacingOutputFile out(target);
            out.file().write("decrypted");
            // Until it is in place the new file is readable by its owner only.
            const auto temporary = othersIn(dir.path(), target);
            ASSERT_EQ(temporary.size(), 1u);
            EXPECT_EQ(fs::status(temporary[0]).permissions() & fs::perms::all, fs::perms(0600));
            out.commit();
        }
        EXPECT_EQ(test::readFile(target), "decrypted");
        EXPECT_EQ(fs::status(target).permissions() & fs::perms::mask, mode)
            << static_cast<int>(mode);
        EXPECT_TRUE(othersIn(dir.path(), target).empty());
        fs::permissions(target, fs::perms::owner_all, fs::perm_options::replace);
        fs::remove(target);
    }
}

TEST(ReplacingOutputFile, AnAdministratorsReplacementStaysTheOwners) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only a privileged writer can keep another owner";
    }
    const test::TempDir dir;
    const fs::path target = dir.write("users.txt", "old");
    ASSERT_EQ(::chown(target.c_str(), 65534, 65534), 0);
    fs::permissions(target, fs::perms(0600), fs::perm_options::replace);
    replaceWith(target, "new");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST(ReplacingOutputFile, WritesThroughWhatIsNotARegularFile) {
    const test::TempDir dir;

    // A FIFO is written to, not replaced by a plain file.
    const fs::path fifo = dir / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    std::thread reader([&] { received = test::readFile(fifo); });
    replaceWith(fifo, "through the pipe");
    reader.join();
    EXPECT_EQ(received, "through the pipe");
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(fifo)));

    // A device stays the device.
    replaceWith("/dev/null", "gone");
    EXPECT_TRUE(fs::is_character_file(fs::symlink_status("/dev/null")));

    // A link stays a link, and the file it names gets the text.
    const fs::path real = dir.write("real.txt", "old text that is longer");
    const fs::path link = dir / "link.txt";
    fs::create_symlink(real, link);
    replaceWith(link, "new");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(test::readFile(real), "new");

    EXPECT_EQ(othersIn(dir.path(), fs::path()).size(), 3u) << "no scratch file left beside";
}

// Through a link too: the file a link names is replaced, never cut off in place.
TEST(ReplacingOutputFile, AFailedWriteLeavesTheTargetAndNoScratchFile) {
    const test::TempDir dir;
    const fs::path target = dir.write("kept.txt", "previous");
    const fs::path link = dir / "link.txt";
    fs::create_symlink(target, link);
    for (const fs::path& written : {target, link}) {
        {
            const test::DiskFullAfter full(3);
            ReplacingOutputFile out(written);
            EXPECT_THROW(
                {
                    out.file().write(std::string(kIoBufferSize + 1, 'x'));
                    out.commit();
                },
                IoError);
        }
        EXPECT_EQ(test::readFile(target), "previous") << written;
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(othersIn(dir.path(), target).size(), 1u) << "only the link beside it";
    }

    // A link to nothing yet gets its file, and stays a link.
    const fs::path dangling = dir / "dangling.txt";
    fs::create_symlink(dir / "new.txt", dangling);
    replaceWith(dangling, "fresh");
    EXPECT_TRUE(fs::is_symlink(dangling));
    EXPECT_EQ(test::readFile(dir / "new.txt"), "fresh");
}

TEST(CreateUniqueFile, TakesTheFirstFreeNameAndNeverAnExistingOne) {
    const test::TempDir dir;
    dir.write("a.~tmp", "mine");
    fs::create_directory(dir / "a1.~tmp");
    fs::create_symlink(dir / "nowhere", dir / "a2.~tmp");  // dangling: still taken
    EXPECT_EQ(createUniqueFile(dir / "a.~tmp"), dir / "a3.~tmp");
    EXPECT_EQ(createUniqueFile(dir / "a.~tmp"), dir / "a4.~tmp");
    EXPECT_EQ(createUniqueFile(dir / "b"), dir / "b");
    EXPECT_EQ(test::readFile(dir / "a.~tmp"), "mine");
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
    EXPECT_THROW(createUniqueFile(dir / "missing" / "x"), IoError);
}

// Without overwriting, a file that appeared at the target while the new one was written stays:
// the check and the rename are one step.
TEST(ReplacingOutputFile, CommitIfAbsentNeverReplaces) {
    test::TempDir dir;
    const fs::path target = dir / "package.xmlp";
    {
        ReplacingOutputFile out(target);
        out.file().write("ours");
        dir.write("package.xmlp", "another run's");
        EXPECT_FALSE(out.commitIfAbsent());
    }
    EXPECT_EQ(test::readFile(target), "another run's");
    EXPECT_EQ(othersIn(dir.path(), target).size(), 0u) << "the scratch file goes";

    fs::remove(target);
    ReplacingOutputFile out(target);
    out.file().write("ours");
    EXPECT_TRUE(out.commitIfAbsent());
    EXPECT_EQ(test::readFile(target), "ours");
}

// What a stop from outside removes: every scratch file still being written, never a file that
// was put in place.
TEST(ScratchFiles, AStopRemovesOnlyUnfinishedScratchFiles) {
    test::TempDir dir;
    removeNotedScratchFiles();
    const fs::path done = dir / "done.txt";
    replaceWith(done, "whole");
    auto unfinished = std::make_unique<ReplacingOutputFile>(dir / "half.txt");
    unfinished->file().write("half");
    unfinished->file().close();
    const fs::path scratch = createUniqueFile(dir / "scratch");
    EXPECT_EQ(removeNotedScratchFiles(), 2u);
    EXPECT_FALSE(fs::exists(scratch));
    EXPECT_EQ(test::readFile(done), "whole");
    EXPECT_EQ(othersIn(dir.path(), done).size(), 0u);
    unfinished.reset();
}

TEST(AnonymousFile, HasNoNameAndReopensByItsPath) {
    std::filesystem::path path;
    {
        AnonymousFile file;
        path = file.path();
        writeWholeFile(path, "scratch");
        EXPECT_EQ(readWholeFile(path), "scratch");
    }
    EXPECT_FALSE(fs::exists(path));
}

}  // namespace
}  // namespace vel::engine
