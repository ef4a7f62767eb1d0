/*
 * Converts bytes to Base64 blocks of 72-character lines, each ended by CR LF, and back again, both
 * in memory and between files. Encoding runs through encodeBlockLines, which gives whole lines to
 * the AVX2 kernels when they are available and finishes with lookups that yield two characters per
 * 12 bits. Decoding runs through Base64BlockReader: while no quantum is open, feed decodes whole
 * lines, 32-character runs and single quads in bulk, and it hands every other byte to slowStep.
 * The reader's state carries between calls, so input may be split anywhere, and finish must follow
 * the last feed. The file functions either write large pieces on this thread or queue them to a
 * WriteBehind, which is drained on success and on error alike.
 */
#include "engine/base64_block.h"

#include <array>
#include <atomic>
#include <bit>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>

#include "engine/base64_simd.h"
#include "engine/errors.h"
#include "engine/file_io.h"
#include "engine/write_behind.h"

namespace fs = std::filesystem;

namespace vel::engine {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Two output characters for every 12-bit value: one lookup per half of a 3-byte group.
struct PairTable {
    // Indexed by 12 bits: the high six pick the first character and the low six the second, so
    // entry 0x041 (1 and 1) holds "BB".
    std::array<std::uint16_t, 4096> pairs{};
    constexpr PairTable() {
        for (unsigned v = 0; v < 4096; ++v) {
            const auto hi = static_cast<unsigned char>(kAlphabet[v >> 6]);
            const auto lo = static_cast<unsigned char>(kAlphabet[v & 63]);
            // Stored in memory order: the first character at the lower address.
            if constexpr (std::endian::native == std::endian::little) {
                pairs[v] = static_cast<std::uint16_t>(hi | (lo << 8));
            } else {
                pairs[v] = static_cast<std::uint16_t>((hi << 8) | lo);
            }
        }
    }
};
constexpr PairTable kPairs;

// Each character's 6-bit value pre-shifted for its place in a quantum; kInvalid marks
// characters outside the alphabet (no valid combination can set that bit).
constexpr std::uint32_t kInvalid = 0x01000000;
// One table per position in a quad, so the four lookups of decodeQuad combine by OR with no
// shifts. Valid entries use only bits 0 to 23, so kInvalid at bit 24 survives any OR, and one test
// flags the whole quad.
struct DecodeTables {
    std::array<std::array<std::uint32_t, 256>, 4> shifted{};
    constexpr DecodeTables() {
        for (auto& table : shifted) {
            // Every byte starts out invalid, including "=", CR, LF and blanks; only the 64
            // alphabet characters are overwritten below.
            table.fill(kInvalid);
        }
        for (unsigned v = 0; v < 64; ++v) {
            const auto c = static_cast<unsigned char>(kAlphabet[v]);
            // For example "B" (value 1) becomes 1 << 18 in the first table and plain 1 in the
            // last.
            shifted[0][c] = v << 18;
            shifted[1][c] = v << 12;
            shifted[2][c] = v << 6;
            // The last table holds the bare six-bit value, which slowStep uses one character at a
            // time.
            shifted[3][c] = v;
        }
    }
};
constexpr DecodeTables kDecode;

inline void encodeGroup(const unsigned char* in, char* out) {
    const std::uint32_t v = (std::uint32_t{in[0]} << 16) | (std::uint32_t{in[1]} << 8) | in[2];
    // For "Man", v is 0x4D616E: 0x4D6 gives "TW" and 0x16E gives "Fu", so four characters come
    // from two lookups and two 2-byte copies.
    std::memcpy(out, &kPairs.pairs[v >> 12], 2);
    std::memcpy(out + 2, &kPairs.pairs[v & 0xfff], 2);
}

// Reads exactly four characters. The result is the 24-bit group, or it has kInvalid set if any of
// them lies outside the alphabet.
inline std::uint32_t decodeQuad(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return kDecode.shifted[0][u[0]] | kDecode.shifted[1][u[1]] | kDecode.shifted[2][u[2]] |
           kDecode.shifted[3][u[3]];
}

// Most significant byte first, the order the three bytes had before encoding.
inline void storeTriple(std::uint32_t x, unsigned char* out) {
    out[0] = static_cast<unsigned char>(x >> 16);
    out[1] = static_cast<unsigned char>(x >> 8);
    out[2] = static_cast<unsigned char>(x);
}

}  // namespace

// Each full 54-byte line costs 74 characters; a shorter rest is padded to whole quads plus CR LF.
// For 100 bytes: one line (74) and a rest of 46, giving (48 / 3) * 4 + 2 = 66, so 140 in all. Zero
// bytes give zero.
std::uint64_t encodedBlockSize(std::uint64_t inputSize) {
    const std::uint64_t fullLines = inputSize / kBlockLineBytes;
    const std::uint64_t rest = inputSize % kBlockLineBytes;
    return fullLines * (kBlockLineChars + 2) + (rest == 0 ? 0 : (rest + 2) / 3 * 4 + 2);
}

// Writes exactly encodedBlockSize(size) characters, so `out` needs that much room. Only the final
// call over an input may pass a size that is not a multiple of 54, because that rest gets padding.
std::size_t encodeBlockLines(const unsigned char* in, std::size_t size, char* out) {
    char* const start = out;
    // The wide path takes whole lines only and writes their 72 characters at a stride of 74,
    // leaving the two bytes after each line for the CR LF written just below.
    if (simd::available() && size >= kBlockLineBytes) {
        const std::size_t lines = size / kBlockLineBytes;
        simd::encodeLines(in, lines, out, kBlockLineChars + 2);
        for (std::size_t i = 0; i < lines; ++i) {
            out[i * (kBlockLineChars + 2) + kBlockLineChars] = '\r';
            out[i * (kBlockLineChars + 2) + kBlockLineChars + 1] = '\n';
        }
        in += lines * kBlockLineBytes;
        out += lines * (kBlockLineChars + 2);
        size -= lines * kBlockLineBytes;
    }
    while (size >= kBlockLineBytes) {
        for (std::size_t g = 0; g < kBlockLineBytes; g += 3) {
            encodeGroup(in + g, out + g / 3 * 4);
        }
        out[72] = '\r';
        out[73] = '\n';
        in += kBlockLineBytes;
        out += kBlockLineChars + 2;
        size -= kBlockLineBytes;
    }
    // The last, shorter line: whole groups first, then at most one padded group, then the CR LF
    // that every line gets.
    if (size > 0) {
        while (size >= 3) {
            encodeGroup(in, out);
            in += 3;
            out += 4;
            size -= 3;
        }
        if (size > 0) {
            // Missing bytes are zero, so the unused low bits are zero, and the "=" then cover
            // characters that carry no input. One byte 0x4D gives "TQ=="; two bytes give three
            // characters and one "=".
            const unsigned char tail[3] = {in[0], size > 1 ? in[1] : static_cast<unsigned char>(0),
                                           0};
            encodeGroup(tail, out);
            out[3] = '=';
            if (size == 1) {
                out[2] = '=';
            }
            out += 4;
        }
        *out++ = '\r';
        *out++ = '\n';
    }
    return static_cast<std::size_t>(out - start);
}

std::string encodeBlock(std::string_view bytes) {
    // Sized exactly beforehand, so the string needs no trim afterwards.
    std::string out(encodedBlockSize(bytes.size()), '\0');
    encodeBlockLines(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                     out.data());
    return out;
}

namespace {

// A byte as a message shows it: its code, and the character too when it is a visible one.
std::string describeByte(unsigned char c) {
    // Room for the longest text, "0x41 ('A')", and its terminator.
    char text[16];
    // Visible means printable and not blank: space and DEL get their code alone.
    if (c > 0x20 && c < 0x7F) {
        std::snprintf(text, sizeof text, "0x%02X ('%c')", c, c);
    } else {
        std::snprintf(text, sizeof text, "0x%02X", c);
    }
    return text;
}

std::string where(std::uint64_t line, std::uint64_t column) {
    return "at line " + std::to_string(line) + ", column " + std::to_string(column);
}

}  // namespace

// Names the first byte of the line's trailing run, not the alphabet character that came after it;
// when that byte is "=" the message calls it padding.
void Base64BlockReader::fail() const {
    const auto c = static_cast<unsigned char>(strayByte_);
    throw Base64Error(kBase64InvalidData,
                      "Invalid Base64 data: byte " + describeByte(c) + " " +
                          where(line_, strayColumn_) +
                          (c == '=' ? " is padding followed by more data on its line."
                                    : " is not in the Base64 alphabet."));
}

// Turns a partial quantum into bytes: three characters hold 18 bits, whose top 16 make two bytes,
// and two characters hold 12 bits, whose top 8 make one byte. The 2 or 4 low bits left over are
// dropped. For "TWE" (19, 22, 4) the quantum is 79236, which gives 0x4D 0x61, "Ma". Zero
// characters write nothing; every case resets the quantum.
std::size_t Base64BlockReader::flushQuantum(unsigned char*& out) {
    std::size_t n = 0;
    if (quantumChars_ == 3) {
        out[0] = static_cast<unsigned char>(quantum_ >> 10);
        out[1] = static_cast<unsigned char>(quantum_ >> 2);
        n = 2;
    } else if (quantumChars_ == 2) {
        out[0] = static_cast<unsigned char>(quantum_ >> 4);
        n = 1;
    } else if (quantumChars_ == 1) {
        // Only slowStep builds a partial quantum, so lastByte_ and its position name the lone
        // character.
        throw Base64Error(kBase64InvalidData,
                          "Invalid Base64 data: byte " +
                              describeByte(static_cast<unsigned char>(lastByte_)) + " " +
                              where(lastLine_, lastColumn_) +
                              " is left alone at the end of the data; one character cannot "
                              "make a byte.");
    }
    out += n;
    quantum_ = 0;
    quantumChars_ = 0;
    return n;
}

// Consumes one byte, updates the line state and the quantum, and returns the bytes written,
// advancing `out` by the same count.
std::size_t Base64BlockReader::slowStep(char c, unsigned char*& out) {
    // At LF, a line whose trailing run held "=" closes its quantum now; otherwise the quantum runs
    // on into the next line. CR gets no case of its own: it starts or joins the trailing run like
    // any other non-alphabet byte.
    if (c == '\n') {
        std::size_t n = trailingPad_ ? flushQuantum(out) : 0;
        atLineStart_ = true;
        trailing_ = false;
        trailingPad_ = false;
        ++line_;
        column_ = 0;
        return n;
    }
    ++column_;
    // Blanks count as leading only before the line's first other byte; later ones go to the
    // trailing run.
    if (atLineStart_ && (c == ' ' || c == '\t')) {
        return 0;
    }
    atLineStart_ = false;
    const std::uint32_t v = kDecode.shifted[3][static_cast<unsigned char>(c)];
    // Only the first byte of a run is recorded, so the error names where the run began.
    if (v == kInvalid) {
        if (!trailing_) {
            strayByte_ = c;
            strayColumn_ = column_;
        }
        trailing_ = true;
        trailingPad_ = trailingPad_ || c == '=';
        return 0;
    }
    // trailing_ clears only at LF, so an alphabet character anywhere after the run on the same
    // line ends decoding.
    if (trailing_) {
        fail();
    }
    lastByte_ = c;
    lastLine_ = line_;
    lastColumn_ = column_;
    // Characters enter from the right with the first one highest; after four, the quantum is a
    // full 24-bit group.
    quantum_ = (quantum_ << 6) | v;
    if (++quantumChars_ == 4) {
        storeTriple(quantum_, out);
        out += 3;
        quantum_ = 0;
        quantumChars_ = 0;
        return 3;
    }
    return 0;
}

// Bulk paths run only while no quantum is open and no trailing run is pending, because they write
// whole triples and cannot resume a partial one. Where they stop, one byte goes to slowStep and
// the loop tries them again. So a chunk that ends mid-quad or mid-CR LF leaves its state in the
// reader for the next call.
std::size_t Base64BlockReader::feed(const char* data, std::size_t size, unsigned char* out) {
    unsigned char* const start = out;
    const char* p = data;
    const char* const end = data + size;
    // Asked once per call, not once per line.
    const bool wide = simd::available();
    while (p < end) {
        if (quantumChars_ == 0 && !trailing_) {
            // Leading blanks are skipped here with their columns counted, then whole standard
            // lines are tried at once.
            if (atLineStart_) {
                while (p < end && (*p == ' ' || *p == '\t')) {
                    ++p;
                    ++column_;
                }
                if (p == end) {
                    break;
                }
                if (wide) {
                    const std::size_t done =
                        simd::decodeLines(p, static_cast<std::size_t>(end - p), out);
                    if (done > 0) {
                        constexpr std::size_t kLine = kBlockLineChars + 2;
                        p += done;
                        // done is a multiple of 74, and each line gives 54 bytes: 148 characters
                        // are two lines and 108 bytes.
                        out += done / kLine * kBlockLineBytes;
                        line_ += done / kLine;
                        column_ = 0;
                        continue;
                    }
                }
                // Once a byte other than LF is reached the line has begun, so later blanks are no
                // longer leading; an empty line keeps the flag for slowStep's LF handling.
                atLineStart_ = *p == '\n';
            }
            // Whole quanta inside a line: the common case, decoded without per-character state.
            const char* q = p;
            if (wide) {
                const std::size_t done =
                    simd::decodeGroups(q, static_cast<std::size_t>(end - q), out);
                q += done;
                out += done / 4 * 3;
            }
            // Two quads per test; the first pair holding a non-alphabet byte, such as the CR at a
            // line's end, stops the loop.
            while (end - q >= 8) {
                const std::uint32_t x = decodeQuad(q);
                const std::uint32_t y = decodeQuad(q + 4);
                if ((x | y) & kInvalid) {
                    break;
                }
                storeTriple(x, out);
                storeTriple(y, out + 3);
                out += 6;
                q += 8;
            }
            // Picks up a last valid quad whose partner failed the paired test.
            while (end - q >= 4) {
                const std::uint32_t x = decodeQuad(q);
                if (x & kInvalid) {
                    break;
                }
                storeTriple(x, out);
                out += 3;
                q += 4;
            }
            // Each consumed character is one column, so errors found later still name the right
            // place.
            column_ += static_cast<std::uint64_t>(q - p);
            p = q;
            if (p == end) {
                break;
            }
            // A clean line end: what slowStep would make of CR and LF, without a call per byte.
            if (end - p >= 2 && p[0] == '\r' && p[1] == '\n') {
                // The quantum is empty here, so the line ended on a quad boundary and the next
                // line can start on the bulk paths again. A line that ends mid-quad reaches its CR
                // through slowStep instead.
                p += 2;
                ++line_;
                column_ = 0;
                atLineStart_ = true;
                continue;
            }
        }
        // Anything else: padding, a partial quad, a lone CR or LF, or a CR LF split across calls.
        slowStep(*p++, out);
    }
    return static_cast<std::size_t>(out - start);
}

std::size_t Base64BlockReader::finish(unsigned char* out) {
    return flushQuantum(out);
}

std::string decodeBlock(std::string_view block) {
    // Three bytes per four characters plus slack for the wide stores; the string is shrunk
    // afterwards to what was decoded.
    std::string out(block.size() / 4 * 3 + kDecodeSlack, '\0');
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    Base64BlockReader reader;
    std::size_t n = reader.feed(block.data(), block.size(), o);
    n += reader.finish(o + n);
    out.resize(n);
    return out;
}

std::uint64_t encodeStream(InputFile& in, OutputFile& out) {
    // Chunks are whole lines, so only the last one can end in a short, padded line.
    constexpr std::size_t kLinesPerChunk = 4096;
    constexpr std::size_t kInputChunk = kLinesPerChunk * kBlockLineBytes;
    struct Buffers {
        // Left uninitialised: filling them would cost more than encoding a small file.
        std::unique_ptr<unsigned char[]> input{new unsigned char[kInputChunk]};
        std::unique_ptr<char[]> encoded{new char[kLinesPerChunk * (kBlockLineChars + 2)]};
    };
    // Allocated on a thread's first call and kept for that thread's lifetime.
    thread_local Buffers buffers;
    std::uint64_t written = 0;
    for (;;) {
        std::size_t n = 0;
        try {
            n = in.readFull(reinterpret_cast<char*>(buffers.input.get()), kInputChunk);
        } catch (const IoError& e) {
            throw Base64Error(kBase64CannotRead, e.what());
        }
        if (n == 0) {
            break;
        }
        const std::size_t m = encodeBlockLines(buffers.input.get(), n, buffers.encoded.get());
        out.write(buffers.encoded.get(), m);
        written += m;
        // A short read is taken as the end of input; encoding another chunk after its padded line
        // would put padding inside the block.
        if (n < kInputChunk) {
            break;
        }
    }
    return written;
}

namespace {

// Decoded pieces larger than the output's buffer go straight to the file, uncopied.
constexpr std::size_t kEncodedChunk = 4 * kIoBufferSize;
// Enough for the bytes of one full encoded chunk plus the wide stores' slack.
constexpr std::size_t kDecodedChunk = kEncodedChunk / 4 * 3 + kDecodeSlack;
// Below this, starting a thread costs more than the overlap gains.
constexpr std::uint64_t kWriteBehindFrom = 4 * kEncodedChunk;
// Read at the start of each stream; setWriteBehindFrom changes them for the whole process.
std::atomic<std::uint64_t> gWriteBehindFrom{kWriteBehindFrom};
std::atomic<bool> gWriteBehindForced{false};

void decodeStream(InputFile& in, OutputFile& out) {
    // On a large block the output is written on a thread of its own while the next piece is
    // read and decoded: decoding is quick, the copies into and out of the kernel are not.
    std::optional<WriteBehind> behind;
    // hardware_concurrency may report 0 when unknown, which counts here as a single processor.
    if (in.size() >= gWriteBehindFrom.load() &&
        (gWriteBehindForced.load() || std::thread::hardware_concurrency() > 1)) {
        behind.emplace(out, kDecodedChunk);
        if (!behind->threaded()) {
            behind.reset();  // no thread to spare: this one writes as well
        }
    }
    auto encoded = std::make_unique<char[]>(kEncodedChunk);
    std::unique_ptr<unsigned char[]> decodedHere;
    // With a WriteBehind the decoded bytes go straight into its buffer, so this thread needs no
    // buffer of its own.
    if (!behind) {
        decodedHere = std::make_unique<unsigned char[]>(kDecodedChunk);
    }
    Base64BlockReader reader;
    try {
        for (;;) {
            std::size_t n = 0;
            try {
                n = in.readFull(encoded.get(), kEncodedChunk);
            } catch (const IoError& e) {
                throw Base64Error(kBase64CannotRead, e.what());
            }
            // The writer's buffer is asked for anew each round, after the previous one was queued.
            unsigned char* const decoded =
                behind ? reinterpret_cast<unsigned char*>(behind->buffer()) : decodedHere.get();
            // The round that reads nothing calls finish instead of feed and still writes what it
            // returns, so finish runs once and the loop ends only after it. Unlike encoding, a
            // short read does not stop the loop.
            const std::size_t m =
                n == 0 ? reader.finish(decoded) : reader.feed(encoded.get(), n, decoded);
            if (behind) {
                behind->queue(m);
            } else {
                out.write(reinterpret_cast<const char*>(decoded), m);
            }
            if (n == 0) {
                break;
            }
        }
        // Runs before this function returns, and so before the caller commits or closes the file.
        if (behind) {
            behind->drain();
        }
    } catch (...) {
        // A write that failed before a bad byte or a failed read is the error reported, as it is
        // when this thread writes.
        if (behind) {
            behind->drain();
        }
        throw;
    }
}

// Open failures become kBase64CannotRead before any output file is made.
std::unique_ptr<InputFile> openBlock(const fs::path& block) {
    try {
        return std::make_unique<InputFile>(block);
    } catch (const IoError& e) {
        throw Base64Error(kBase64CannotRead, e.what());
    }
}

}  // namespace

namespace {

// On a large file the block is written on a thread of its own while the next piece is read and
// encoded, as decoding writes: the block is 1.37 times the file, and copying it into the kernel
// costs as much as reading and encoding the file.
void encodeStreamWritingBehind(InputFile& in, OutputFile& out) {
    // Same piece sizes as encodeStream, so every piece but the last is whole lines, and one
    // encoded piece fits the writer's buffer exactly.
    constexpr std::size_t kLines = 4096;
    constexpr std::size_t kInputPiece = kLines * kBlockLineBytes;
    constexpr std::size_t kEncodedPiece = kLines * (kBlockLineChars + 2);
    std::optional<WriteBehind> behind;
    if (in.size() >= gWriteBehindFrom.load() &&
        (gWriteBehindForced.load() || std::thread::hardware_concurrency() > 1)) {
        behind.emplace(out, kEncodedPiece);
        if (!behind->threaded()) {
            behind.reset();
        }
    }
    // Without a writing thread, the plain loop and its per-thread buffers do the work.
    if (!behind) {
        encodeStream(in, out);
        return;
    }
    const auto input = std::make_unique<unsigned char[]>(kInputPiece);
    try {
        for (;;) {
            std::size_t n = 0;
            try {
                n = in.readFull(reinterpret_cast<char*>(input.get()), kInputPiece);
            } catch (const IoError& e) {
                throw Base64Error(kBase64CannotRead, e.what());
            }
            if (n == 0) {
                break;
            }
            // Encodes straight into the writer's buffer, so this side makes no copy of the block.
            behind->queue(encodeBlockLines(input.get(), n, behind->buffer()));
            if (n < kInputPiece) {
                break;
            }
        }
        behind->drain();
    } catch (...) {
        // A failed write before a failed read is the error reported, as when this thread writes.
        behind->drain();
        throw;
    }
}

}  // namespace

// Opening failures map to kBase64CannotRead, and I/O errors while writing the block map to
// kBase64CannotWrite; the block is committed only after the whole file is encoded.
void encodeFileToBlock(const fs::path& source, const fs::path& block) {
    std::unique_ptr<InputFile> in;
    try {
        in = std::make_unique<InputFile>(source);
    } catch (const IoError& e) {
        throw Base64Error(kBase64CannotRead, e.what());
    }
    try {
        ReplacingOutputFile out(block);
        // Reserved at its exact final size.
        out.file().reserve(encodedBlockSize(in->size()));
        encodeStreamWritingBehind(*in, out.file());
        out.commit();
    } catch (const IoError& e) {
        throw Base64Error(kBase64CannotWrite, e.what());
    }
}

// A value also forces the threaded path on a single processor; nullopt restores both the default
// size and the processor check.
void setWriteBehindFrom(std::optional<std::uint64_t> bytes) {
    gWriteBehindFrom.store(bytes ? *bytes : kWriteBehindFrom);
    gWriteBehindForced.store(bytes.has_value());
}

// The block is opened before the output is made, so a block that cannot be opened leaves any
// existing output untouched.
void decodeBlockToFile(const fs::path& block, const fs::path& output) {
    const std::unique_ptr<InputFile> in = openBlock(block);
    try {
        ReplacingOutputFile out(output);
        decodeStream(*in, out.file());
        out.commit();
    } catch (const IoError& e) {
        throw Base64Error(kBase64CannotWrite, e.what());
    }
}

// Works like decodeBlockToFile, but into a plain OutputFile that is closed in place rather than
// committed.
void decodeBlockToScratch(const fs::path& block, const fs::path& scratch) {
    const std::unique_ptr<InputFile> in = openBlock(block);
    try {
        OutputFile out(scratch);
        decodeStream(*in, out);
        out.close();
    } catch (const IoError& e) {
        throw Base64Error(kBase64CannotWrite, e.what());
    }
}

}  // namespace vel::engine
