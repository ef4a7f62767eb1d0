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
        fs::create_directories(dir / "bin");
    }

    test::TempDir dir;
    ProgramFolderInputs inputs;
};

TEST_F(ProgramFolderTest, OrderOfPrecedence) {
    inputs.homeOption = dir / "cmd";
    inputs.homeEnvironment = dir / "env";
    dir.write("bin/vers.dtd", "");
    EXPECT_EQ(resolveProgramFolder(inputs).source, ProgramFolderSource::CommandLine);
    EXPECT_EQ(resolveProgramFolder(inputs).path, dir / "cmd");
    EXPECT_TRUE(fs::is_directory(dir / "cmd"));
    inputs.homeOption.reset();
    EXPECT_EQ(resolveProgramFolder(inputs).path, dir / "env");
    inputs.homeEnvironment.reset();
    EXPECT_EQ(resolveProgramFolder(inputs).path, dir / "bin");
    fs::remove(dir / "bin" / "vers.dtd");
    EXPECT_EQ(resolveProgramFolder(inputs).path, dir / "user");
}

TEST_F(ProgramFolderTest, UserFolderIsSeededWithoutReplacingTheUsersFiles) {
    dir.write("user/vers.dtd", "user's own dtd");
    const ProgramFolder folder = resolveProgramFolder(inputs);
    EXPECT_EQ(folder.source, ProgramFolderSource::UserDataFolder);
    EXPECT_EQ(test::readFile(dir / "user" / "vers.dtd"), "user's own dtd");
    EXPECT_EQ(test::readFile(dir / "user" / "templates" / "xmlpkg.xmlt"), "template");
}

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
