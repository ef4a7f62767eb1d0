#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vel::engine {

// Blank, tab, CR and LF: the white space that package text may carry around values.
constexpr bool isBlankChar(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view trimView(std::string_view text);
std::string trim(std::string_view text);
// The text with every blank (space, tab, line break) left out: Base64 and hash values as XML
// carries them, wrapped or indented.
std::string withoutBlanks(std::string_view text);
std::string toLower(std::string_view text);
bool equalsIgnoreCase(std::string_view a, std::string_view b);
bool startsWith(std::string_view text, std::string_view prefix);
// Finds `what` in `text` from `from` on, without regard to ASCII letter case.
std::size_t findIgnoringCase(std::string_view text, std::string_view what, std::size_t from = 0);

// Escapes what XML does not allow as it stands: "&" and "<" everywhere, ">" in text (so that
// "]]>" cannot appear), the double quote in attribute values.
std::string escapeXmlText(std::string_view text);
std::string escapeXmlAttribute(std::string_view value);

// Resolves the predefined entities and character references of XML text; anything that is
// not a well-formed reference stays as written.
std::string unescapeXmlText(std::string_view text);

// The file name part of an identifier recorded in a package: the text after its last "\" or
// "/", so that identifiers written on either kind of system split alike.
std::string_view identifierFileName(std::string_view identifier);

// A value from outside (a path, an identifier, an archive's entry name) made safe to print as
// one field of one line: TAB, CR, LF and backslash become \t, \r, \n and \\, every other
// control character (C0, DEL and the UTF-8 form of C1) becomes \xHH per byte, so that no name
// can split a field, forge a line or steer a terminal. Other bytes stay as they are.
std::string escapeControls(std::string_view text);

// Turns every line end (CR LF, LF or a lone CR) into CR LF.
std::string toCrLf(std::string_view text);

// Appends the UTF-8 form of a code point.
void appendUtf8(std::string& out, unsigned long code);

// The character of a windows-1252 byte, the code page older files were written in on Windows.
// The five bytes the code page leaves undefined keep their own value (a C1 control).
unsigned windows1252CodePoint(unsigned char byte);

// Text read from a file: UTF-8 sequences as they are, every other byte taken as windows-1252,
// so that text written in the older single-byte code page loses nothing.
std::string decodeFileText(std::string_view bytes);

// Splits text into lines at CR LF, LF or a lone CR; a line end after the last line does not
// add an empty line.
std::vector<std::string> splitLines(std::string_view text);

// The text strictly between the first start marker and the first end marker after it, with the
// 1-based position at which that end marker begins; -1 when a marker is missing. An empty start
// marker starts at the beginning, an empty end marker runs to the end (position length + 1).
struct BetweenResult {
    std::string text;
    long long endPosition = -1;
};
BetweenResult TextBetween(std::string_view text, std::string_view startMarker,
                          std::string_view endMarker);

// The text without what lies between the markers (and without the markers when
// `removeMarkers` is set); unchanged when the markers are not found.
std::string RemoveBetween(std::string_view text, std::string_view startMarker,
                          std::string_view endMarker, bool removeMarkers);

}  // namespace vel::engine
