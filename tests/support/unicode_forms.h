#pragma once

#include <string>
#include <string_view>

namespace vel::test {

// UTF-8 text in one of the forms the document loader also reads: with a UTF-8 byte order mark,
// or as UTF-16 in either byte order, with its mark or starting "<" without one.
enum class Form { Utf8Bom, Utf16LeBom, Utf16BeBom, Utf16Le, Utf16Be };

inline std::string encoded(std::string_view utf8, Form form) {
    if (form == Form::Utf8Bom) {
        return "\xEF\xBB\xBF" + std::string(utf8);
    }
    std::u16string units;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t code = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            code = (code << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        }
        i += length;
        if (code >= 0x10000) {
            units += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
            units += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            units += static_cast<char16_t>(code);
        }
    }
    const bool little = form == Form::Utf16LeBom || form == Form::Utf16Le;
    std::string bytes;
    if (form == Form::Utf16LeBom || form == Form::Utf16BeBom) {
        units.insert(units.begin(), u'\xFEFF');
    }
    for (char16_t unit : units) {
        const char low = static_cast<char>(unit & 0xFF);
        const char high = static_cast<char>(unit >> 8);
        bytes += little ? low : high;
        bytes += little ? high : low;
    }
    return bytes;
}

}  // namespace vel::test
