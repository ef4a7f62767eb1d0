#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vel::finder {

// Splits at the first `delimiter`: without one, the whole text is the head and the rest is empty.
std::pair<std::string_view, std::string_view> splitAtFirst(std::string_view text, char delimiter);

// The text between the first `start` and the next `end`, letter case significant.
std::optional<std::string_view> textBetween(std::string_view text, std::string_view start,
                                            std::string_view end);

struct TextFound {
    std::string_view text;  // in the letter case of the source
    std::size_t endAt = 0;  // where the end marker starts in the source
};

// The same with the markers found without regard to (ASCII) case, searching from `from`. Fails
// also when the end marker directly follows the start marker. `lowered` is `text` passed
// through asciiLower, so that a scan over one text folds it once.
std::optional<TextFound> textBetweenNoCase(std::string_view text, std::string_view lowered,
                                           std::string_view start, std::string_view end,
                                           std::size_t from = 0);
std::optional<TextFound> textBetweenNoCase(std::string_view text, std::string_view start,
                                           std::string_view end);

std::string asciiLower(std::string_view text);
bool equalsNoCase(std::string_view a, std::string_view b);
// Whether `needle` occurs in `haystack` without regard to case; an empty needle always does.
bool containsNoCase(std::string_view haystack, std::string_view needle);
std::string_view trimBlanks(std::string_view text);

// An attribute value as the document means it: the five predefined entities and numeric
// character references (decimal and hexadecimal, written as UTF-8) replaced. A reference that
// is none of these, or names no character, is kept as written. Never longer than `text`.
std::string unescapeXml(std::string_view text);

}  // namespace vel::finder
