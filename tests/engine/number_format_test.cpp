/*
 * Checks the number formatting helpers with two separator sets, and the size lines built from
 * them. These switch from bytes to KB to MB at fixed thresholds.
 */
#include "engine/number_format.h"

#include <gtest/gtest.h>

#include "engine/batch_package.h"
#include "engine/package_builder.h"

namespace vel::engine {
namespace {

// Decimal separator first, then the grouping separator, as the expected strings show.
constexpr NumberSeparators kPlain{'.', ','};
constexpr NumberSeparators kGerman{',', '.'};

TEST(NumberFormat, Patterns) {
    EXPECT_EQ(formatThousands(0, kPlain), "0");
    EXPECT_EQ(formatThousands(999, kPlain), "999");
    EXPECT_EQ(formatThousands(1572864, kPlain), "1,572,864");
    EXPECT_EQ(formatThousands(1572864, kGerman), "1.572.864");
    // Up to two decimals: 1.256 rounds to 1.26, and trailing zeros are dropped, so 2.0 gives "2".
    // The grouped two-decimal form always keeps both digits.
    EXPECT_EQ(formatUpToTwoDecimals(1.5, kPlain), "1.5");
    EXPECT_EQ(formatUpToTwoDecimals(2.0, kPlain), "2");
    EXPECT_EQ(formatUpToTwoDecimals(1.256, kPlain), "1.26");
    EXPECT_EQ(formatUpToTwoDecimals(1234.5, kGerman), "1234,5");
    EXPECT_EQ(formatGroupedUpToTwoDecimals(1234.5, kPlain), "1,234.5");
    EXPECT_EQ(formatGroupedTwoDecimals(0.5, kPlain), "0.50");
    EXPECT_EQ(formatGroupedTwoDecimals(1234.0, kGerman), "1.234,00");
}

// The size lines switch unit at fixed byte counts (C locale separators in the test run).
TEST(NumberFormat, SizeLines) {
    // Bytes up to 1024, KB up to 1024000 (1000 KB), then MB: 1024001 / 1048576 ≈ 0.977, which
    // rounds to 0.98.
    EXPECT_EQ(buildSizeLine(1024), "\n- Total Bytes Written: 1024");
    EXPECT_EQ(buildSizeLine(1025), "\n- Total KB Written: 1");
    EXPECT_EQ(buildSizeLine(1536), "\n- Total KB Written: 1.5");
    EXPECT_EQ(buildSizeLine(1024000), "\n- Total KB Written: 1000");
    EXPECT_EQ(buildSizeLine(1024001), "\n- Total MB Written: 0.98");

    // Once a unit is used, the exact grouped byte count follows in brackets.
    EXPECT_EQ(batchSizeLine(1024), "Total Bytes Written: 1,024");
    EXPECT_EQ(batchSizeLine(1536), "Total Bytes Written: 1.5 KB (1,536 Bytes)");
    EXPECT_EQ(batchSizeLine(1572864), "Total Bytes Written: 1.5 MB (1,572,864 Bytes)");
}

}  // namespace
}  // namespace vel::engine
