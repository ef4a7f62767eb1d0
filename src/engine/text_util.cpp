#include "engine/text_util.h"

#include <algorithm>

namespace vel::engine {

namespace {

char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

struct MarkerSpan {
    std::size_t textBegin;  // first character between the markers
    std::size_t textEnd;    // where the end marker begins
};

// Finds the markers as TextBetween does; npos in textEnd when either is missing.
MarkerSpan findMarkers(std::string_view text, std::string_view startMarker,
                       std::string_view endMarker) {
    std::size_t begin = 0;
    if (!startMarker.empty()) {
        const std::size_t at = text.find(startMarker);
        if (at == std::string_view::npos) {
            return {0, std::string_view::npos};
        }
        begin = at + startMarker.size();
    }
    const std::size_t end = endMarker.empty() ? text.size() : text.find(endMarker, begin);
    return {begin, end};
}

}  // namespace

std::string_view trimView(std::string_view text) {
    std::size_t b = 0;
    std::size_t e = text.size();
    while (b < e && isBlankChar(text[b])) {
        ++b;
    }
    while (e > b && isBlankChar(text[e - 1])) {
        --e;
    }
    return text.substr(b, e - b);
}

std::string trim(std::string_view text) {
    return std::string(trimView(text));
}

std::string toLower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), lowerAscii);
    return out;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return lowerAscii(x) == lowerAscii(y);
           });
}

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

namespace {

std::string escapeXml(std::string_view text, bool attribute) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += attribute ? ">" : "&gt;";
                break;
            case '"':
                out += attribute ? "&quot;" : "\"";
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace

std::string escapeXmlText(std::string_view text) {
    return escapeXml(text, false);
}

std::string escapeXmlAttribute(std::string_view value) {
    return escapeXml(value, true);
}

BetweenResult TextBetween(std::string_view text, std::string_view startMarker,
                          std::string_view endMarker) {
    const MarkerSpan span = findMarkers(text, startMarker, endMarker);
    if (span.textEnd == std::string_view::npos) {
        return {};
    }
    return {std::string(text.substr(span.textBegin, span.textEnd - span.textBegin)),
            static_cast<long long>(span.textEnd) + 1};
}

std::string RemoveBetween(std::string_view text, std::string_view startMarker,
                          std::string_view endMarker, bool removeMarkers) {
    const MarkerSpan span = findMarkers(text, startMarker, endMarker);
    if (span.textEnd == std::string_view::npos) {
        return std::string(text);
    }
    const std::size_t cutBegin =
        removeMarkers ? span.textBegin - startMarker.size() : span.textBegin;
    const std::size_t cutEnd = removeMarkers ? span.textEnd + endMarker.size() : span.textEnd;
    std::string out(text.substr(0, cutBegin));
    out += text.substr(cutEnd);
    return out;
}

}  // namespace vel::engine
