/*
 * Formats integers and amounts of up to two decimals with the separators given in
 * NumberSeparators. Rounding and digit grouping are done in integers, never through the C
 * library's formatted output. localeSeparators reads the current C locale on each call. The public
 * formatters differ only in whether they group thousands and whether they keep trailing zeros, all
 * through formatHundredths and groupDigits.
 */
#include "engine/number_format.h"

#include <clocale>
#include <cmath>

namespace vel::engine {

namespace {

// A '\0' separator means no grouping. Otherwise a separator goes before each digit that has a
// multiple of three digits after it, so 1234567 becomes 1,234,567.
std::string groupDigits(std::uint64_t value, char thousands) {
    std::string digits = std::to_string(value);
    if (thousands == '\0') {
        return digits;
    }
    std::string out;
    out.reserve(digits.size() + digits.size() / 3);
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            out += thousands;
        }
        out += digits[i];
    }
    return out;
}

// Rounds to hundredths in integers, so that the C library's own locale never shows through.
std::string formatHundredths(double value, char decimal, char thousands, bool keepZeros) {
    // The sign is added only after the magnitude is rounded. So -0.004 rounds to zero hundredths
    // and prints as 0, not -0.
    const bool negative = value < 0;
    const auto hundredths = static_cast<std::uint64_t>(std::llround(std::fabs(value) * 100.0));
    std::string out = negative && hundredths != 0 ? "-" : "";
    out += groupDigits(hundredths / 100, thousands);
    // Example: 1234.567 gives 123457 hundredths, that is 1234 whole and a fraction of 57. Without
    // keepZeros, 1234.5 ends in .5 and 0.05 gives 0.05, because a zero tens digit is still
    // written.
    const unsigned fraction = static_cast<unsigned>(hundredths % 100);
    if (keepZeros) {
        out += decimal;
        out += static_cast<char>('0' + fraction / 10);
        out += static_cast<char>('0' + fraction % 10);
    } else if (fraction != 0) {
        out += decimal;
        out += static_cast<char>('0' + fraction / 10);
        if (fraction % 10 != 0) {
            out += static_cast<char>('0' + fraction % 10);
        }
    }
    return out;
}

}  // namespace

NumberSeparators localeSeparators() {
    NumberSeparators separators;
    const std::lconv* conv = std::localeconv();
    if (conv != nullptr) {
        // Only one-byte separators are taken. An empty or multi-byte separator keeps the default,
        // which is how the C locale's empty thousands separator still yields ','.
        if (conv->decimal_point != nullptr && conv->decimal_point[0] != '\0' &&
            conv->decimal_point[1] == '\0') {
            separators.decimal = conv->decimal_point[0];
        }
        if (conv->thousands_sep != nullptr && conv->thousands_sep[0] != '\0' &&
            conv->thousands_sep[1] == '\0') {
            separators.thousands = conv->thousands_sep[0];
        }
    }
    return separators;
}

std::string formatThousands(std::uint64_t value, NumberSeparators separators) {
    return groupDigits(value, separators.thousands);
}

std::string formatUpToTwoDecimals(double value, NumberSeparators separators) {
    return formatHundredths(value, separators.decimal, '\0', false);
}

std::string formatGroupedUpToTwoDecimals(double value, NumberSeparators separators) {
    return formatHundredths(value, separators.decimal, separators.thousands, false);
}

std::string formatGroupedTwoDecimals(double value, NumberSeparators separators) {
    return formatHundredths(value, separators.decimal, separators.thousands, true);
}

}  // namespace vel::engine
