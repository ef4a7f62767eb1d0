#pragma once

#include <cstddef>
#include <cstdint>

namespace vel::engine {

// The CRC-32 of zip and gzip, continued over `size` more bytes from `crc` (0 to start), as
// zlib's crc32_z computes it. Long runs are folded with carry-less multiplication where the
// processor has it: several times faster than zlib's tables, which made the CRC a large part of
// the work of the thread that checks and writes an extracted entry.
std::uint32_t crc32Update(std::uint32_t crc, const unsigned char* data, std::size_t size);

}  // namespace vel::engine
