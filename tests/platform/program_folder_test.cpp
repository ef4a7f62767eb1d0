/*
 * Tests how resolveProgramFolder picks the program's home folder and fills it from the installed
 * data, and checks two helpers from file_attributes. The precedence shown is the command-line
 * option, then the environment, then the executable's folder when it holds vers.dtd, then the user
 * data folder. The fixture builds bin, user and installed folders under one TempDir, with the
 * installed data holding vers.dtd and a template. Each test then changes the fixture's inputs, or
 * a copy of them, before resolving.
 */
#include "platform/program_folder.h"

#include <gtest/gtest.h>

#include "platform/file_attributes.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace vel::platform {
namespace {

class ProgramFolderTest : public ::testing::Test {
  protected:
    ProgramFolderTest() {
        inputs.executableFolder = dir / "bin";
        inputs.userDataFolder = dir / "user";
        inputs.installedDataFolder = dir / "installed";
        dir.write("installed/vers.dtd", "installed dtd");
        dir.write("installed/templates/xmlpkg.xmlt", "template");
        // bin starts without vers.dtd, so the executable's folder is passed over until a test
        // writes one there.
        fs::create_directories(dir / "bin");
    }

    test::TempDir dir;
    ProgramFolderInputs inputs;
};

TEST_F(ProgramFolderTest, OrderOfPrecedence) {
    inputs.homeOption = dir / "cmd";
    inputs.homeEnvironment = dir / "env";
    // An empty vers.dtd is enough for bin to qualify, yet both options set above still outrank it.
    dir.write("bin/vers.dtd", "");
    EXPECT_EQ(resolveProgramFolder(inputs).source, ProgramFolderSource::CommandLine);
    EXPECT_EQ(resolveProgramFolder(inputs).path, dir / "cmd");
    // Resolving creates the chosen folder when it does not exist.
    EXPECT_TRUE(fs::is_directory(dir / "cmd"));
    inputs.homeOption.reset();
    EXPECT_EQ(resolveProgramFolder(inputs).path, dir / "env");
    inputs.homeEnvironment.reset();
    EXPECT_EQ(resolveProgramFolder(inputs).path, dir / "bin");
    fs::remove(dir / "bin" / "vers.dtd");
    EXPECT_EQ(resolveProgramFolder(inputs).path, dir / "user");
}

// Every folder the program makes its own is seeded alike: what is missing comes from the
// installed data; what the user has there, a file, a folder or a link, stays as it is.
TEST_F(ProgramFolderTest, ChosenAndUserFoldersAreSeededWithoutReplacingTheUsersFiles) {
    dir.write("installed/schemas/new/a.tgs", "schema");
    dir.write("installed/data/lookup.txt", "lookup");
    // choose puts a folder into the one input field that should give the expected source.
    struct Case {
        const char* folder;
        void (*choose)(ProgramFolderInputs&, const fs::path&);
        ProgramFolderSource source;
    } cases[] = {
        {"cmd", [](ProgramFolderInputs& in, const fs::path& p) { in.homeOption = p; },
         ProgramFolderSource::CommandLine},
        {"env", [](ProgramFolderInputs& in, const fs::path& p) { in.homeEnvironment = p; },
         ProgramFolderSource::Environment},
        {"user", [](ProgramFolderInputs& in, const fs::path& p) { in.userDataFolder = p; },
         ProgramFolderSource::UserDataFolder},
    };
    for (const Case& c : cases) {
        // A fresh copy per case, so the folder set by an earlier case cannot outrank this one.
        ProgramFolderInputs in = inputs;
        const fs::path home = dir / c.folder;
        c.choose(in, home);
        dir.write(std::string(c.folder) + "/vers.dtd", "user's own dtd");
        dir.write(std::string(c.folder) + "/data", "a file where the data folder would go");
        fs::create_directories(home / "templates");
        // The link points at a path that does not exist, so writing through it would create
        // dir/nowhere.
        fs::create_symlink(dir / "nowhere", home / "templates" / "xmlpkg.xmlt");

        const ProgramFolder folder = resolveProgramFolder(in);
        EXPECT_EQ(folder.source, c.source);
        EXPECT_EQ(folder.path, home);
        EXPECT_EQ(test::readFile(home / "vers.dtd"), "user's own dtd") << c.folder;
        // data stays a plain file; seeding does not replace it to bring in the installed
        // data/lookup.txt.
        EXPECT_EQ(test::readFile(home / "data"), "a file where the data folder would go");
        EXPECT_TRUE(fs::is_symlink(home / "templates" / "xmlpkg.xmlt")) << c.folder;
        EXPECT_FALSE(fs::exists(dir / "nowhere")) << "a link was followed";
        EXPECT_EQ(test::readFile(home / "schemas" / "new" / "a.tgs"), "schema") << c.folder;
        // No entry anywhere below home may carry ".seed-" in its name once resolving returns.
        for (const auto& entry : fs::recursive_directory_iterator(home)) {
            EXPECT_EQ(entry.path().string().find(".seed-"), std::string::npos) << entry.path();
        }
    }

    // A new folder gets everything; the executable's folder holds the data already.
    inputs.homeOption = dir / "new" / "home";
    resolveProgramFolder(inputs);
    EXPECT_EQ(test::readFile(dir / "new" / "home" / "vers.dtd"), "installed dtd");
    EXPECT_EQ(test::readFile(dir / "new" / "home" / "templates" / "xmlpkg.xmlt"), "template");
    inputs.homeOption.reset();
    dir.write("bin/vers.dtd", "");
    EXPECT_EQ(resolveProgramFolder(inputs).source, ProgramFolderSource::ExecutableFolder);
    // The executable's folder is chosen but gets no templates folder copied into it.
    EXPECT_FALSE(fs::exists(dir / "bin" / "templates"));

    // A folder inside the installed data is not copied into itself.
    inputs.homeOption = dir / "installed" / "inner";
    resolveProgramFolder(inputs);
    EXPECT_TRUE(fs::exists(dir / "installed" / "inner" / "vers.dtd"));
    // No nested copy of inner appears inside inner.
    EXPECT_FALSE(fs::exists(dir / "installed" / "inner" / "inner"));
}

// The build tree and an installed tree both give the programs data to seed a new folder from.
TEST(ProgramFolderInputs, InstalledDataIsFoundFromTheExecutable) {
    // Inputs of the running test program itself, with std::nullopt passed in.
    const ProgramFolderInputs inputs = currentProgramFolderInputs(std::nullopt);
    EXPECT_TRUE(fs::exists(inputs.installedDataFolder / kInstalledDataMarker))
        << inputs.installedDataFolder;
    EXPECT_TRUE(fs::is_directory(inputs.installedDataFolder / "templates"));
}

// A file counts as read-only when its owner write bit is off; MakeFileWritable returns true and
// turns the bit back on.
TEST(FileAttributes, ReadOnlyIsTheOwnersWriteBit) {
    test::TempDir dir;
    const fs::path file = dir.write("f", "x");
    EXPECT_FALSE(IsReadOnlyFile(file));
    fs::permissions(file, fs::perms::owner_write, fs::perm_options::remove);
    EXPECT_TRUE(IsReadOnlyFile(file));
    EXPECT_TRUE(MakeFileWritable(file));
    EXPECT_FALSE(IsReadOnlyFile(file));
}

}  // namespace
}  // namespace vel::platform
