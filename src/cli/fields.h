#pragma once

#include <string>
#include <string_view>

#include "engine/text_util.h"

namespace vel::cli {

// Every value a command prints as a field (paths, identifiers, names, messages that hold them)
// goes through here, so that nothing read from a package or a file name can add a field or a
// line to what a script parses.
inline std::string field(std::string_view value) {
    return engine::escapeControls(value);
}

// Messages are text for people and keep their own line breaks, but a name inside one must not
// drive the terminal: other control characters are shown as \xHH.
inline std::string messageText(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c < 0x20 && c != '\n' && c != '\r' && c != '\t') || c == 0x7F) {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        } else {
            out += ch;
        }
    }
    return out;
}

inline constexpr std::string_view kFieldEscapingHelp =
    "Printed paths, identifiers and names escape control characters: TAB, CR, LF and\n"
    "backslash as \\t, \\r, \\n and \\\\, any other as \\xHH, so each record is one line.\n";

}  // namespace vel::cli
