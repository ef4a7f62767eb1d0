/*
 * Small ASCII text helpers for the finder. They split text at a delimiter, cut out text between
 * markers with or without regard to case, compare and search without case, trim and unescape XML
 * through the engine. Case folding goes through lowerChar, which changes only A to Z, so a folded
 * copy keeps the byte length of its source. That lets textBetweenNoCase find positions in the
 * lowered copy and cut its result from the original text.
 */
#include "finder/string_lib.h"

#include <algorithm>
#include <cstdint>
#include <functional>

#include "engine/text_util.h"

namespace vel::finder {

namespace {

char lowerChar(char c) {
    // Only A to Z change. Bytes from 0x80 up pass through, so UTF-8 sequences stay intact.
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::pair<std::string_view, std::string_view> splitAtFirst(std::string_view text, char delimiter) {
    const std::size_t at = text.find(delimiter);
    if (at == std::string_view::npos) {
        return {text, {}};
    }
    // The delimiter belongs to neither part: "a=b=c" split at '=' gives "a" and "b=c".
    return {text.substr(0, at), text.substr(at + 1)};
}

std::optional<std::string_view> textBetween(std::string_view text, std::string_view start,
                                            std::string_view end) {
    const std::size_t from = text.find(start);
    if (from == std::string_view::npos) {
        return std::nullopt;
    }
    // The end marker is searched for only after the start marker, so equal markers work: "|a|"
    // with "|" and "|" gives "a". Empty content is accepted here, unlike the no-case form.
    const std::size_t to = text.find(end, from + start.size());
    if (to == std::string_view::npos) {
        return std::nullopt;
    }
    return text.substr(from + start.size(), to - from - start.size());
}

std::optional<TextFound> textBetweenNoCase(std::string_view text, std::string_view lowered,
                                           std::string_view start, std::string_view end,
                                           std::size_t from) {
    const std::string lowStart = asciiLower(start);
    const std::string lowEnd = asciiLower(end);
    // Positions found in `lowered` are applied to `text`, which holds only because asciiLower
    // never changes the length.
    const std::size_t at = lowered.find(lowStart, from);
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    const std::size_t contentAt = at + lowStart.size();
    const std::size_t to = lowered.find(lowEnd, contentAt);
    // Empty content is refused: "<b></b>" with "<b>" and "</b>" yields nothing.
    if (to == std::string_view::npos || to == contentAt) {
        return std::nullopt;
    }
    // endAt is the index of the end marker itself, so passing it as `from` resumes the scan at
    // that marker.
    return TextFound{text.substr(contentAt, to - contentAt), to};
}

std::optional<TextFound> textBetweenNoCase(std::string_view text, std::string_view start,
                                           std::string_view end) {
    const std::string lowered = asciiLower(text);
    // Folds the whole text on every call. The five-argument form lets a caller fold once and scan
    // many times.
    return textBetweenNoCase(text, lowered, start, end, 0);
}

std::string asciiLower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), lowerChar);
    return out;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    // The sizes are compared first because the three-iterator std::equal reads `b` only as far as
    // the length of `a`.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return lowerChar(x) == lowerChar(y);
           });
}

bool containsNoCase(std::string_view haystack, std::string_view needle) {
    if (needle.empty()) {
        return true;
    }
    const std::string lowNeedle = asciiLower(needle);
    // Needle and haystack are both folded with the same mapping before the Boyer-Moore-Horspool
    // search.
    const std::boyer_moore_horspool_searcher searcher(lowNeedle.begin(), lowNeedle.end());
    const std::string lowHay = asciiLower(haystack);
    return std::search(lowHay.begin(), lowHay.end(), searcher) != lowHay.end();
}

std::string_view trimBlanks(std::string_view text) {
    // Trimming drops every control character and blank at either end.
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') {
        text.remove_prefix(1);
    }
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') {
        text.remove_suffix(1);
    }
    return text;
}

std::string unescapeXml(std::string_view text) {
    return engine::unescapeXmlText(text);
}

}  // namespace vel::finder
