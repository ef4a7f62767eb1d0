#pragma once

#include <string>
#include <string_view>

namespace vel::platform {

// Where the editor keeps a path "in lower case": only a file system that ignores letter case
// allows it. On a case-sensitive one the path stays as it is, so that it still names the file.
inline std::string foldPathCase(std::string_view path) {
#if defined(_WIN32)
    std::string out(path);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
#else
    return std::string(path);
#endif
}

}  // namespace vel::platform
