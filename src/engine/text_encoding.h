#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace vel::engine {

// How a file's bytes encode its text, as far as the start of the file tells. The document
// loader accepts the same forms, so the engine's readers must tell them apart as it does.
enum class TextEncoding {
    Utf8,     // or any single-byte code page: tags read the same
    Utf16Le,  // with the BOM FF FE, or without one when the text starts "<" NUL
    Utf16Be,  // with the BOM FE FF, or without one when the text starts NUL "<"
};

struct DetectedEncoding {
    TextEncoding encoding = TextEncoding::Utf8;
    std::size_t bomSize = 0;  // bytes to skip: a UTF-8 or UTF-16 byte order mark
};

// Looks at the first bytes of a file (at least 3 when the file has them).
DetectedEncoding detectTextEncoding(std::string_view head);

// Turns UTF-16 text into UTF-8 piece by piece: a code unit or surrogate pair split between
// two pieces is held back until the next one. A lone surrogate is written as its own code
// point, as the document loader does.
class Utf16Decoder {
  public:
    explicit Utf16Decoder(bool littleEndian) : little_(littleEndian) {}

    void decode(std::string_view bytes, std::string& out);
    // The end of the text: a surrogate still held back is written; an odd last byte is dropped.
    void finish(std::string& out);

  private:
    bool little_;
    unsigned char oddByte_ = 0;
    bool hasOddByte_ = false;
    unsigned highSurrogate_ = 0;  // 0 when none is held back
};

// Writes the text of a UTF-16 file as UTF-8, without its byte order mark, reading and writing
// through bounded buffers. Throws IoError.
void copyUtf16AsUtf8(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace vel::engine
