#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace vel::engine {

// How a deflate stream is made: with more than one thread the input is cut into chunks that
// workers compress at the same time, each primed with the 32 KiB before it as dictionary and
// ended on a byte boundary, so the pieces join into one standard stream. One thread gives the
// plain single-stream result.
struct DeflateOptions {
    int level = 9;
    std::size_t chunkSize = 256 * 1024;
    unsigned threads = 0;  // 0: one per processor
    // Chunks read or compressed but not yet handed on; bounds the memory.
    unsigned chunksInFlight = 0;  // 0: twice the threads
};

struct DeflateResult {
    std::uint32_t crc = 0;  // CRC-32 of the input
    std::uint64_t inputSize = 0;
    std::uint64_t outputSize = 0;
};

// Reads up to `size` bytes into `data`; returns 0 only at the end. May throw.
using DeflateReader = std::function<std::size_t(unsigned char* data, std::size_t size)>;
// Takes the next piece of the compressed stream. May throw.
using DeflateWriter = std::function<void(unsigned char* data, std::size_t size)>;

// Compresses everything `read` gives into one raw deflate stream handed to `write` in order.
// Exceptions from `read` and `write` pass through after the workers stopped; a zlib failure
// throws std::runtime_error.
DeflateResult deflateStream(const DeflateReader& read, const DeflateWriter& write,
                            DeflateOptions options = {});

}  // namespace vel::engine
