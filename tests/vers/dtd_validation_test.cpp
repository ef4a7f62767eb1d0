#include <gtest/gtest.h>

#include "engine/file_io.h"
#include "support/temp_dir.h"
#include "vers/dtd_validation.h"

namespace fs = std::filesystem;

namespace vel::vers {
namespace {

const fs::path kData = VEL_VERS_DATA_DIR;
const fs::path kDtd = fs::path(VEL_SOURCE_DATA_DIR) / "vers2.dtd";

TEST(DtdValidation, TheFixturesAreValidAgainstThePublishedDtd) {
    for (const char* name : {"1D-2E.veo", "fileVEO.veo"}) {
        const ValidationResult result = validateWithDtd(kData / name, kDtd);
        EXPECT_TRUE(result.valid) << name << ": "
                                  << (result.errors.empty() ? "" : result.errors[0].message);
    }
}

// Taking out one required element makes the object invalid, with the line where the validator
// found the fault: the line where the start tag of the element whose content is now wrong
// ends.
TEST(DtdValidation, AMissingElementFailsWithItsLine) {
    const test::TempDir dir;
    std::string veo = engine::readWholeFile(kData / "fileVEO.veo");
    const std::string removed = "<vers:Version>2.0</vers:Version>";
    veo.erase(veo.find(removed), removed.size());
    const ValidationResult result = validateWithDtd(dir.write("cut.veo", veo), kDtd);
    EXPECT_FALSE(result.valid);
    ASSERT_FALSE(result.errors.empty());
    EXPECT_EQ(result.errors[0].line, 5) << result.errors[0].message;
    EXPECT_NE(result.errors[0].message.find("Misplaced vers:SignatureBlock"), std::string::npos)
        << result.errors[0].message;
}

TEST(DtdValidation, WithoutADtdGivenTheDocumentsOwnDoctypeIsUsed) {
    const test::TempDir dir;
    const std::string dtd = "<!DOCTYPE a [<!ELEMENT a (b)><!ELEMENT b EMPTY>]>\n";
    EXPECT_TRUE(validateWithDtd(dir.write("ok.xml", dtd + "<a><b/></a>"), std::nullopt).valid);
    const ValidationResult bad =
        validateWithDtd(dir.write("bad.xml", dtd + "<a>\n<c/></a>"), std::nullopt);
    EXPECT_FALSE(bad.valid);
    ASSERT_FALSE(bad.errors.empty());
    EXPECT_EQ(bad.errors[0].line, 3);
    const ValidationResult broken =
        validateWithDtd(dir.write("broken.xml", dtd + "<a>\n<b></a>"), std::nullopt);
    EXPECT_FALSE(broken.valid);
    ASSERT_FALSE(broken.errors.empty());
    EXPECT_EQ(broken.errors[0].line, 3);
    EXPECT_GT(broken.errors[0].column, 0);
}

// A document without DOCTYPE is checked against the DTD given, on the lines of the file.
TEST(DtdValidation, AGivenDtdStandsInForAMissingDoctype) {
    const test::TempDir dir;
    const fs::path dtd = dir.write("x.dtd", "<!ELEMENT a (b)><!ELEMENT b EMPTY>");
    EXPECT_TRUE(
        validateWithDtd(dir.write("ok.xml", "<?xml version=\"1.0\"?>\n<a><b/></a>"), dtd).valid);
    const ValidationResult bad =
        validateWithDtd(dir.write("bad.xml", "<?xml version=\"1.0\"?>\n<a>\n<b/><b/>\n</a>"), dtd);
    EXPECT_FALSE(bad.valid);
    ASSERT_FALSE(bad.errors.empty());
    EXPECT_EQ(bad.errors[0].line, 2);
}

}  // namespace
}  // namespace vel::vers
