#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "engine/errors.h"

namespace vel::engine {

// The encoded block of a package entry: RFC 2045 Base64, 54 input bytes to a line of 72
// characters, every line (the last included) ended by CR LF, nothing at all for an empty input.
inline constexpr std::size_t kBlockLineBytes = 54;
inline constexpr std::size_t kBlockLineChars = 72;

// Result codes of the Base64 step, in the range of the coder's own codes.
inline constexpr int kBase64InvalidData = 1001;
inline constexpr int kBase64CannotRead = 1002;
inline constexpr int kBase64CannotWrite = 1003;

// Raised by the block reader and writer with one of the codes above.
class Base64Error : public VelError {
  public:
    Base64Error(int code, const std::string& message) : VelError(message), code_(code) {}
    int code() const { return code_; }

  private:
    int code_;
};

// The number of characters that encoding `inputSize` bytes produces.
std::uint64_t encodedBlockSize(std::uint64_t inputSize);

// Encodes `size` bytes into `out` (room for encodedBlockSize(size) characters); `size` must be a
// multiple of 54 unless this is the end of the input. Returns the characters written.
std::size_t encodeBlockLines(const unsigned char* in, std::size_t size, char* out);

std::string encodeBlock(std::string_view bytes);

// Room a decoder's output needs beyond three bytes per four characters.
inline constexpr std::size_t kDecodeSlack = 32;

// Tolerant, streaming reader of encoded blocks. Per line: blanks and tabs at the start are
// skipped; characters after the last alphabet character (the "=" padding, CR, LF, blanks) are
// dropped; anything outside the alphabet inside a line is an error. Quanta run on across line
// ends; a padded line ends its quantum. At the end a leftover of 3 characters gives 2 bytes and
// one of 2 gives 1. Output goes to a sink called with decoded bytes.
class Base64BlockReader {
  public:
    // Returns the number of bytes written to `out`, which must have room for
    // size * 3 / 4 + kDecodeSlack.
    std::size_t feed(const char* data, std::size_t size, unsigned char* out);
    // Flushes the last quantum; returns the bytes written to `out` (room for kDecodeSlack).
    std::size_t finish(unsigned char* out);

  private:
    std::size_t slowStep(char c, unsigned char*& out);
    std::size_t flushQuantum(unsigned char*& out);
    // A character of the alphabet after a stray byte inside its line.
    [[noreturn]] void fail() const;

    std::uint32_t quantum_ = 0;
    int quantumChars_ = 0;
    bool atLineStart_ = true;
    bool trailing_ = false;     // non-alphabet characters seen after the line's data
    bool trailingPad_ = false;  // among them an "=": the line closes its quantum
    std::uint64_t line_ = 1;
    std::uint64_t column_ = 0;
    // The first byte of the line's trailing run, named when data follow it.
    char strayByte_ = 0;
    std::uint64_t strayColumn_ = 0;
    // The last alphabet character read one at a time, named when it is left alone at the end.
    char lastByte_ = 0;
    std::uint64_t lastLine_ = 0;
    std::uint64_t lastColumn_ = 0;
};

std::string decodeBlock(std::string_view block);

class InputFile;
class OutputFile;

// Encodes the rest of `in` onto `out` and returns the characters written. Its buffers are made
// once per thread, so that a run over many small files allocates nothing per file. A read
// failure throws Base64Error (kBase64CannotRead); a write failure throws the output's IoError.
std::uint64_t encodeStream(InputFile& in, OutputFile& out);

// File to encoded-block file and back, through large buffers and with bounded memory.
// Throw Base64Error (code above) on any failure.
void encodeFileToBlock(const std::filesystem::path& source, const std::filesystem::path& block);
void decodeBlockToFile(const std::filesystem::path& block, const std::filesystem::path& output);
// Decodes into a scratch file this process created (and alone uses), written in place: no
// replacing rename, which some file systems answer by flushing the data to disk.
void decodeBlockToScratch(const std::filesystem::path& block, const std::filesystem::path& scratch);

// Test hook: files and blocks of at least `bytes` are encoded and decoded with the output written
// on a thread of its own, whatever the number of processors; nullopt restores the default (large
// inputs, and only where there is more than one processor).
void setWriteBehindFrom(std::optional<std::uint64_t> bytes);

}  // namespace vel::engine
