#include "finder/string_lib.h"

#include <algorithm>
#include <cstdint>
#include <functional>

namespace vel::finder {

namespace {

char lowerChar(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::pair<std::string_view, std::string_view> splitAtFirst(std::string_view text, char delimiter) {
    const std::size_t at = text.find(delimiter);
    if (at == std::string_view::npos) {
        return {text, {}};
    }
    return {text.substr(0, at), text.substr(at + 1)};
}

std::optional<std::string_view> textBetween(std::string_view text, std::string_view start,
                                            std::string_view end) {
    const std::size_t from = text.find(start);
    if (from == std::string_view::npos) {
        return std::nullopt;
    }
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
    const std::size_t at = lowered.find(lowStart, from);
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    const std::size_t contentAt = at + lowStart.size();
    const std::size_t to = lowered.find(lowEnd, contentAt);
    if (to == std::string_view::npos || to == contentAt) {
        return std::nullopt;
    }
    return TextFound{text.substr(contentAt, to - contentAt), to};
}

std::optional<TextFound> textBetweenNoCase(std::string_view text, std::string_view start,
                                           std::string_view end) {
    const std::string lowered = asciiLower(text);
    return textBetweenNoCase(text, lowered, start, end, 0);
}

std::string asciiLower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), lowerChar);
    return out;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return lowerChar(x) == lowerChar(y);
           });
}

bool containsNoCase(std::string_view haystack, std::string_view needle) {
    if (needle.empty()) {
        return true;
    }
    const std::string lowNeedle = asciiLower(needle);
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

namespace {

void appendUtf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The character a numeric reference's digits (after "&#") name, or nothing.
std::optional<std::uint32_t> numericReference(std::string_view digits) {
    int base = 10;
    if (!digits.empty() && (digits.front() == 'x' || digits.front() == 'X')) {
        base = 16;
        digits.remove_prefix(1);
    }
    if (digits.empty() || digits.size() > 8) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    for (const char c : digits) {
        int digit = -1;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        }
        if (digit < 0) {
            return std::nullopt;
        }
        value = value * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(digit);
    }
    // The characters XML allows.
    const bool allowed =
        value == 0x9 || value == 0xA || value == 0xD || (value >= 0x20 && value <= 0xD7FF) ||
        (value >= 0xE000 && value <= 0xFFFD) || (value >= 0x10000 && value <= 0x10FFFF);
    return allowed ? std::optional(value) : std::nullopt;
}

}  // namespace

std::string unescapeXml(std::string_view text) {
    static constexpr std::pair<std::string_view, char> kPredefined[] = {
        {"quot", '"'}, {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"apos", '\''}};
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t amp = text.find('&', i);
        if (amp == std::string_view::npos) {
            break;
        }
        out.append(text.substr(i, amp - i));
        i = amp + 1;
        // The longest reference is "&#x" and eight digits; a ";" further on ends no reference.
        const std::size_t semicolon = text.substr(i, 11).find(';');
        if (semicolon == std::string_view::npos) {
            out += '&';
            continue;
        }
        const std::string_view name = text.substr(i, semicolon);
        bool replaced = false;
        if (!name.empty() && name.front() == '#') {
            if (const auto c = numericReference(name.substr(1))) {
                appendUtf8(out, *c);
                replaced = true;
            }
        } else {
            for (const auto& [entity, c] : kPredefined) {
                if (name == entity) {
                    out += c;
                    replaced = true;
                    break;
                }
            }
        }
        if (replaced) {
            i += semicolon + 1;
        } else {
            out += '&';
        }
    }
    out.append(text.substr(std::min(i, text.size())));
    return out;
}

}  // namespace vel::finder
