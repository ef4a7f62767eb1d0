// The DTD and templates installed with the programs.
#include <gtest/gtest.h>

#include <cstdlib>

#include "editor/dtd_model.h"
#include "engine/file_io.h"
#include "support/temp_dir.h"

namespace vel::editor {
namespace {

// VEL_SOURCE_DATA_DIR is given at build time and names the data folder.
const std::filesystem::path kData = VEL_SOURCE_DATA_DIR;

bool haveXmllint() {
    // The shell exits with 0 only when it finds xmllint on the path.
    return std::system("command -v xmllint >/dev/null 2>&1") == 0;
}

int validate(const std::filesystem::path& dtd, const std::filesystem::path& document) {
    // Both paths are quoted for the shell, and 2>&1 sends xmllint's errors to the test output; any
    // nonzero status fails the check.
    const std::string command =
        "xmllint --noout --dtdvalid '" + dtd.string() + "' '" + document.string() + "' 2>&1";
    return std::system(command.c_str());
}

TEST(InstalledData, TemplatesAreValidAgainstTheirDtds) {
    if (!haveXmllint()) {
        GTEST_SKIP() << "xmllint is not installed";
    }
    test::TempDir dir;
    // The native DTD has no file in the data folder, so its text is written out for xmllint.
    const auto native = dir.write("native.dtd", nativeDtdText());
    EXPECT_EQ(validate(native, kData / "templates" / "xmlpkg.xmlt"), 0);
    EXPECT_EQ(validate(kData / "vers.dtd", kData / "templates" / "versrec.xmlt"), 0);
}

TEST(InstalledData, VersDtdIsPlainAsciiAndLoads) {
    const std::string text = engine::readWholeFile(kData / "vers.dtd");
    // Every byte must be below 0x80.
    for (char c : text) {
        ASSERT_LT(static_cast<unsigned char>(c), 0x80);
    }
    DtdView dtd;
    dtd.load(true, kData / "vers.dtd");
    EXPECT_EQ(dtd.RootElementName(), "vers:VERSEncapsulatedObject");
    EXPECT_EQ(dtd.ChildCandidates("vers:Encoding").items,
              (std::vector<std::string>{"vers:EncodingMetadata", "vers:DocumentData"}));
    // ObjectContent's choice group is kept whole as a single candidate.
    EXPECT_EQ(dtd.ChildCandidates("vers:ObjectContent").items,
              (std::vector<std::string>{"vers:Record | vers:File"}));
}

}  // namespace
}  // namespace vel::editor
