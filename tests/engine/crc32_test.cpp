#include "engine/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "support/temp_dir.h"

namespace vel::engine {
namespace {

std::uint32_t zlibCrc(std::uint32_t crc, const std::string& bytes, std::size_t at,
                      std::size_t size) {
    return static_cast<std::uint32_t>(
        crc32_z(crc, reinterpret_cast<const unsigned char*>(bytes.data()) + at, size));
}

// Every length across the folding code's block sizes and its tail, at every alignment, from a
// fresh start and continuing another CRC: always zlib's value.
TEST(Crc32, MatchesZlibForEveryLengthAndAlignment) {
    const std::string bytes = test::randomBytes(400, 21);
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    for (std::size_t at = 0; at < 16; ++at) {
        for (std::size_t size = 0; size <= 300; ++size) {
            for (std::uint32_t start : {0u, 0xFFFFFFFFu, 0x1D0F5A3Cu}) {
                ASSERT_EQ(crc32Update(start, data + at, size), zlibCrc(start, bytes, at, size))
                    << "length " << size << " at " << at << " from " << start;
            }
        }
    }
}

// A large buffer whole, and in uneven pieces carried from one call to the next.
TEST(Crc32, LargeBuffersWholeAndInPieces) {
    const std::string bytes = test::randomBytes((1 << 20) + 77, 22);
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::uint32_t expected = zlibCrc(0, bytes, 0, bytes.size());
    EXPECT_EQ(crc32Update(0, data, bytes.size()), expected);
    std::uint32_t crc = 0;
    for (std::size_t at = 0, piece = 1; at < bytes.size(); at += piece, piece = piece * 3 + 1) {
        const std::size_t n = std::min(piece, bytes.size() - at);
        crc = crc32Update(crc, data + at, n);
    }
    EXPECT_EQ(crc, expected);
    // Zeros: only the register's starting inversion makes the CRC differ from zero.
    const std::string zeros(4096, '\0');
    EXPECT_EQ(crc32Update(0, reinterpret_cast<const unsigned char*>(zeros.data()), zeros.size()),
              zlibCrc(0, zeros, 0, zeros.size()));
}

}  // namespace
}  // namespace vel::engine
