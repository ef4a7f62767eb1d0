#pragma once

#include <string>
#include <string_view>

namespace vel::platform {

// A file name as a file system that ignores letter case and Unicode normal form compares it:
// composed (NFC) and case-folded. Two names with the same key are one name there.
std::string nameFoldKey(std::string_view utf8Name);

}  // namespace vel::platform
