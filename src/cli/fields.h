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

inline constexpr std::string_view kFieldEscapingHelp =
    "Printed paths, identifiers and names escape control characters: TAB, CR, LF and\n"
    "backslash as \\t, \\r, \\n and \\\\, any other as \\xHH, so each record is one line.\n";

}  // namespace vel::cli
