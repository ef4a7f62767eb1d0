/*
 * Text helpers for package and file handling: trimming and blank removal, ASCII case folding, XML
 * escaping and unescaping, UTF-8 encoding, a file-text decoder, line splitting and line-end
 * conversion, escaping of controls for printing, and extraction by markers. Every function keeps
 * no state and returns a new string or a view into its argument. unescapeXmlText and
 * decodeFileText both build their output through appendUtf8 and pass it only code points no
 * greater than 0x10FFFF. TextBetween and RemoveBetween share findMarkers, so both act on the same
 * span.
 */
#include "engine/text_util.h"

#include <algorithm>
#include <cstdint>

namespace vel::engine {

namespace {

// Folds only 'A'..'Z'; every other byte, including each byte of a UTF-8 sequence, is returned
// unchanged.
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
        // The first occurrence wins. The end marker is then searched only from just after it, so
        // it can never overlap the start marker.
        const std::size_t at = text.find(startMarker);
        if (at == std::string_view::npos) {
            return {0, std::string_view::npos};
        }
        begin = at + startMarker.size();
    }
    // For "a[bc]d" with "[" and "]": the start is found at 1, begin is 2, and "]" is found at 4,
    // giving the span 2..4.
    const std::size_t end = endMarker.empty() ? text.size() : text.find(endMarker, begin);
    return {begin, end};
}

}  // namespace

// Cuts from both sides towards the middle. A text that is all blanks ends with b == e and yields
// an empty view into the same text.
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

std::string withoutBlanks(std::string_view text) {
    std::string out;
    // The output is at most as long as the input, so one reservation covers every push_back.
    out.reserve(text.size());
    for (const char c : text) {
        if (!isBlankChar(c)) {
            out.push_back(c);
        }
    }
    return out;
}

std::string toLower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), lowerAscii);
    return out;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    // Sizes are compared first, so std::equal never reads past the end of b.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return lowerAscii(x) == lowerAscii(y);
           });
}

bool startsWith(std::string_view text, std::string_view prefix) {
    // substr clamps at the end of text, so a text shorter than the prefix compares unequal rather
    // than throwing.
    return text.substr(0, prefix.size()) == prefix;
}

namespace {

// One loop serves both uses. The attribute form leaves ">" as written, and the text form leaves
// the double quote as written; the apostrophe is never escaped.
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

namespace {

// The character a reference such as "amp" or "#x41" stands for; 0 when it is none.
unsigned long referencedCharacter(std::string_view name) {
    // The named entities are checked before the numeric forms, so "amp" resolves here and never
    // reaches the digit parser.
    static constexpr std::pair<std::string_view, char> kEntities[] = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    for (const auto& [entity, c] : kEntities) {
        if (name == entity) {
            return static_cast<unsigned char>(c);
        }
    }
    // Anything else must be "#" followed by decimal digits, or "#x"/"#X" followed by hex digits.
    // For example, "#x41" gives 65 and "#65" also gives 65.
    if (name.size() < 2 || name[0] != '#') {
        return 0;
    }
    const bool hex = name[1] == 'x' || name[1] == 'X';
    const std::string_view digits = name.substr(hex ? 2 : 1);
    // At most eight digits keeps the value within 32 bits, so the accumulation below cannot
    // overflow an unsigned long. "#x" with nothing after it fails here.
    if (digits.empty() || digits.size() > 8) {
        return 0;
    }
    unsigned long code = 0;
    for (char c : digits) {
        int v = -1;
        if (c >= '0' && c <= '9') {
            v = c - '0';
        } else if (hex && c >= 'a' && c <= 'f') {
            v = c - 'a' + 10;
        } else if (hex && c >= 'A' && c <= 'F') {
            v = c - 'A' + 10;
        }
        if (v < 0) {
            return 0;
        }
        code = code * (hex ? 16 : 10) + static_cast<unsigned long>(v);
    }
    // Only the characters XML allows: a reference to a surrogate or U+FFFE would give bytes that
    // are no UTF-8 text.
    const bool allowed = code == 0x9 || code == 0xA || code == 0xD ||
                         (code >= 0x20 && code <= 0xD7FF) || (code >= 0xE000 && code <= 0xFFFD) ||
                         (code >= 0x10000 && code <= 0x10FFFF);
    // Zero doubles as "no character", which the allowed range never contains, so "&#0;" is left as
    // written.
    return allowed ? code : 0;
}

}  // namespace

// Code points are split into 6-bit groups under the usual lead-byte prefixes. For example, 0xE9
// gives 0xC3 (0xC0 | 3) followed by 0xA9 (0x80 | 0x29).
void appendUtf8(std::string& out, unsigned long code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

std::string unescapeXmlText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&') {
            // The longest reference is "#x" and eight digits: a ";" further on ends none, and
            // looking no further keeps a text of many "&" linear.
            const std::size_t semicolon = text.substr(i + 1, 11).find(';');
            if (semicolon != std::string_view::npos) {
                const unsigned long code = referencedCharacter(text.substr(i + 1, semicolon));
                if (code != 0) {
                    appendUtf8(out, code);
                    // This moves i onto the ";", and the loop's ++i steps past it. For "&amp;x",
                    // semicolon is 3, so i goes to 4 and then 5.
                    i += semicolon + 1;
                    continue;
                }
            }
        }
        // A lone "&", or a reference that is unknown or not allowed, is copied byte by byte
        // exactly as written.
        out += text[i];
    }
    return out;
}

namespace {

// The length of the valid UTF-8 sequence at `at`, or 0.
std::size_t utf8SequenceLength(std::string_view text, std::size_t at) {
    // The caller guarantees at < text.size(). The continuation bytes are only read after the
    // length check below.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    std::uint32_t code = 0;
    if (lead < 0x80) {
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        code = lead & 0x07;
    } else {
        // Continuation bytes (0x80..0xBF) and leads from 0xF8 upward cannot start a sequence.
        return 0;
    }
    if (at + length > text.size()) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) {
            return 0;
        }
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    static constexpr std::uint32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
    // This rejects overlong forms (for example C0 80, which would decode to 0, below the 0x80
    // minimum), values past U+10FFFF, and UTF-16 surrogates. That way only well-formed UTF-8 is
    // copied through.
    if (code < kMinimum[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return 0;
    }
    return length;
}

}  // namespace

unsigned windows1252CodePoint(unsigned char byte) {
    static constexpr std::uint16_t kHigh[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    // Only bytes 0x80..0x9F go through the table. Every other byte keeps its own value as its code
    // point.
    return byte >= 0x80 && byte < 0xA0 ? kHigh[byte - 0x80] : byte;
}

std::string decodeFileText(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        // Each position is either a whole valid sequence, copied as it is, or one stray byte. For
        // example, a lone 0xE9 fails as a 3-byte lead and is re-encoded as C3 A9.
        const std::size_t n = utf8SequenceLength(bytes, i);
        if (n > 0) {
            out.append(bytes.substr(i, n));
            i += n;
        } else {
            appendUtf8(out, windows1252CodePoint(static_cast<unsigned char>(bytes[i])));
            ++i;
        }
    }
    return out;
}

std::vector<std::string> splitLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            lines.emplace_back(text.substr(start, i - start));
            // CR LF counts as a single line end. "a\r\nb\n" gives {"a", "b"}, while "a\n\nb" gives
            // {"a", "", "b"}.
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
            start = i + 1;
        }
    }
    // A final line with no line end is still kept. An empty text gives an empty vector.
    if (start < text.size()) {
        lines.emplace_back(text.substr(start));
    }
    return lines;
}

std::string_view identifierFileName(std::string_view identifier) {
    const std::size_t slash = identifier.find_last_of("\\/");
    // A trailing separator leaves an empty name. A text with no separator is returned whole.
    return slash == std::string_view::npos ? identifier : identifier.substr(slash + 1);
}

std::string escapeControls(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    const auto hex = [&out](unsigned char c) {
        out += "\\x";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case '\t':
                out += "\\t";
                // continue skips the range checks below, so these four bytes never also get a \x
                // form.
                continue;
            case '\r':
                out += "\\r";
                continue;
            case '\n':
                out += "\\n";
                continue;
            case '\\':
                out += "\\\\";
                continue;
            default:
                break;
        }
        if (c < 0x20 || c == 0x7F) {
            hex(c);
        } else if (c == 0xC2 && i + 1 < text.size() &&
                   (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0x80) {
            // U+0080..U+009F: C1 controls, which some terminals obey (CSI is U+009B).
            hex(c);
            // The pre-increment consumes the second byte, so the loop does not see it again.
            hex(static_cast<unsigned char>(text[++i]));
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string toCrLf(std::string_view text) {
    std::string out;
    // The extra thirty-second is only a guess at room for added CRs; growth past it still works.
    out.reserve(text.size() + text.size() / 32);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += "\r\n";
            // A CR followed by LF is emitted once as CR LF, so text that already uses CR LF comes
            // out unchanged.
            if (i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
        } else if (text[i] == '\n') {
            out += "\r\n";
        } else {
            out += text[i];
        }
    }
    return out;
}

std::size_t findIgnoringCase(std::string_view text, std::string_view what, std::size_t from) {
    // When from is beyond the point where what still fits, the loop never runs and npos is
    // returned. An empty what is found at from when from <= text.size().
    for (std::size_t i = from; i + what.size() <= text.size(); ++i) {
        if (equalsIgnoreCase(text.substr(i, what.size()), what)) {
            return i;
        }
    }
    return std::string_view::npos;
}

BetweenResult TextBetween(std::string_view text, std::string_view startMarker,
                          std::string_view endMarker) {
    const MarkerSpan span = findMarkers(text, startMarker, endMarker);
    if (span.textEnd == std::string_view::npos) {
        return {};
    }
    // endPosition is textEnd + 1 because it is 1-based. For "a[bc]d" that gives "bc" at 5; with an
    // empty end marker it is text.size() + 1.
    return {std::string(text.substr(span.textBegin, span.textEnd - span.textBegin)),
            static_cast<long long>(span.textEnd) + 1};
}

std::string RemoveBetween(std::string_view text, std::string_view startMarker,
                          std::string_view endMarker, bool removeMarkers) {
    const MarkerSpan span = findMarkers(text, startMarker, endMarker);
    if (span.textEnd == std::string_view::npos) {
        return std::string(text);
    }
    // textBegin lies just after the start marker, so subtracting its size reaches the marker's
    // first byte. For "a[bc]d" this keeps "a" and "d" with the markers removed, or "a[" and "]d"
    // without removing them.
    const std::size_t cutBegin =
        removeMarkers ? span.textBegin - startMarker.size() : span.textBegin;
    const std::size_t cutEnd = removeMarkers ? span.textEnd + endMarker.size() : span.textEnd;
    std::string out(text.substr(0, cutBegin));
    out += text.substr(cutEnd);
    return out;
}

}  // namespace vel::engine
