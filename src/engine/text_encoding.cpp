/*
 * Recognises a text file's encoding from its first bytes and converts UTF-16 to UTF-8 in pieces.
 * detectTextEncoding() picks the byte order and the BOM length to skip. Utf16Decoder carries a
 * split byte or a high surrogate from one decode() call to the next and flushes it in finish().
 * copyUtf16AsUtf8() joins the two over a file, detecting the encoding on the first chunk only.
 */
#include "engine/text_encoding.h"

#include <algorithm>
#include <optional>

#include "engine/file_io.h"
#include "engine/text_util.h"

namespace vel::engine {

DetectedEncoding detectTextEncoding(std::string_view head) {
    if (startsWith(head, "\xEF\xBB\xBF")) {
        return {TextEncoding::Utf8, 3};
    }
    if (startsWith(head, "\xFF\xFE")) {
        return {TextEncoding::Utf16Le, 2};
    }
    if (startsWith(head, "\xFE\xFF")) {
        return {TextEncoding::Utf16Be, 2};
    }
    // Without a BOM, the byte order comes from the NUL beside a leading "<", and bomSize stays 0
    // so the "<" is kept.
    if (startsWith(head, std::string_view("<\0", 2))) {
        return {TextEncoding::Utf16Le, 0};
    }
    if (startsWith(head, std::string_view("\0<", 2))) {
        return {TextEncoding::Utf16Be, 0};
    }
    return {};
}

void Utf16Decoder::decode(std::string_view bytes, std::string& out) {
    std::size_t i = 0;
    const auto unitFrom = [this](unsigned char a, unsigned char b) {
        // Little-endian puts the first byte low: bytes 3C 00 give unit 0x003C.
        return little_ ? static_cast<unsigned>(a | (b << 8)) : static_cast<unsigned>((a << 8) | b);
    };
    const auto take = [&](unsigned unit) {
        if (highSurrogate_ != 0) {
            if (unit >= 0xDC00 && unit < 0xE000) {
                // For example, D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
                // 0x1F600.
                appendUtf8(out, 0x10000 + ((highSurrogate_ - 0xD800) << 10) + (unit - 0xDC00));
                highSurrogate_ = 0;
                return;
            }
            // A high surrogate not followed by a low one is written alone, and the current unit is
            // then taken on its own.
            appendUtf8(out, highSurrogate_);
            highSurrogate_ = 0;
        }
        if (unit >= 0xD800 && unit < 0xDC00) {
            highSurrogate_ = unit;
        } else {
            appendUtf8(out, unit);
        }
    };
    if (hasOddByte_ && !bytes.empty()) {
        take(unitFrom(oddByte_, static_cast<unsigned char>(bytes[0])));
        hasOddByte_ = false;
        i = 1;
    }
    // The test i + 1 < size stops before a last unpaired byte, which is kept for the next piece.
    for (; i + 1 < bytes.size(); i += 2) {
        take(unitFrom(static_cast<unsigned char>(bytes[i]),
                      static_cast<unsigned char>(bytes[i + 1])));
    }
    if (i < bytes.size()) {
        oddByte_ = static_cast<unsigned char>(bytes[i]);
        hasOddByte_ = true;
    }
}

void Utf16Decoder::finish(std::string& out) {
    if (highSurrogate_ != 0) {
        appendUtf8(out, highSurrogate_);
        highSurrogate_ = 0;
    }
    hasOddByte_ = false;
}

void copyUtf16AsUtf8(const std::filesystem::path& from, const std::filesystem::path& to) {
    InputFile input(from);
    OutputFile output(to);
    std::string chunk(kIoBufferSize, '\0');
    std::string text;
    std::optional<Utf16Decoder> decoder;
    for (bool first = true;; first = false) {
        const std::size_t n = input.readFull(chunk.data(), chunk.size());
        std::string_view bytes(chunk.data(), n);
        if (first) {
            const DetectedEncoding detected = detectTextEncoding(bytes);
            // Any result but Utf16Le, the UTF-8 fallback included, decodes as big-endian.
            decoder.emplace(detected.encoding == TextEncoding::Utf16Le);
            bytes.remove_prefix(std::min(detected.bomSize, bytes.size()));
        }
        text.clear();
        // A zero read marks the end. For an empty file this happens on the first pass, and
        // finish() writes nothing.
        if (n == 0) {
            decoder->finish(text);
            output.write(text);
            break;
        }
        decoder->decode(bytes, text);
        output.write(text);
    }
    output.close();
}

}  // namespace vel::engine
