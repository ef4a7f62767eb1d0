#pragma once

#include <cstdint>
#include <string>

namespace vel::engine {

// The decimal and thousands separators of the user's locale; where the locale defines none
// (the C locale), "." and ",".
struct NumberSeparators {
    char decimal = '.';
    char thousands = ',';
};
NumberSeparators localeSeparators();

// "#,###": an integer with thousands separators.
std::string formatThousands(std::uint64_t value, NumberSeparators separators = localeSeparators());

// "#.##" (no thousands separators) and "#,##0.##" (with them): up to two decimals, trailing
// zeros dropped. "#,##0.00" keeps both decimals.
std::string formatUpToTwoDecimals(double value, NumberSeparators separators = localeSeparators());
std::string formatGroupedUpToTwoDecimals(double value,
                                         NumberSeparators separators = localeSeparators());
std::string formatGroupedTwoDecimals(double value,
                                     NumberSeparators separators = localeSeparators());

}  // namespace vel::engine
