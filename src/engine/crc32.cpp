#include "engine/crc32.h"

#include <zlib.h>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VEL_CRC32_CLMUL 1
#include <immintrin.h>
#endif

namespace vel::engine {

namespace {

std::uint32_t zlibCrc(std::uint32_t crc, const unsigned char* data, std::size_t size) {
    return static_cast<std::uint32_t>(crc32_z(crc, data, size));
}

#if VEL_CRC32_CLMUL

#define VEL_CLMUL __attribute__((target("pclmul,sse4.1")))

// Folds 16-byte blocks of `data` (size a multiple of 16, at least 64) into the CRC register
// `state` (the CRC inverted, as the register holds it) and returns the register. The constants
// are powers of x modulo the CRC polynomial, bit-reflected: one pair to fold four blocks at a
// time, one to fold a single block, one for the last 64 bits, and the polynomial with its
// Barrett constant for the final reduction to 32 bits.
VEL_CLMUL std::uint32_t foldBlocks(std::uint32_t state, const unsigned char* data,
                                   std::size_t size) {
    const __m128i foldBy4 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
    const __m128i foldBy1 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
    const __m128i fold64 = _mm_set_epi64x(0, 0x0163cd6124);
    const __m128i polynomial = _mm_set_epi64x(0x01f7011641, 0x01db710641);
    const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
    auto load = [](const unsigned char* p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    };
    auto fold = [](__m128i x, __m128i k, __m128i next) VEL_CLMUL {
        return _mm_xor_si128(
            _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)),
            next);
    };

    __m128i x1 = _mm_xor_si128(load(data), _mm_cvtsi32_si128(static_cast<int>(state)));
    __m128i x2 = load(data + 16);
    __m128i x3 = load(data + 32);
    __m128i x4 = load(data + 48);
    data += 64;
    size -= 64;
    for (; size >= 64; data += 64, size -= 64) {
        x1 = fold(x1, foldBy4, load(data));
        x2 = fold(x2, foldBy4, load(data + 16));
        x3 = fold(x3, foldBy4, load(data + 32));
        x4 = fold(x4, foldBy4, load(data + 48));
    }
    x1 = fold(x1, foldBy1, x2);
    x1 = fold(x1, foldBy1, x3);
    x1 = fold(x1, foldBy1, x4);
    for (; size >= 16; data += 16, size -= 16) {
        x1 = fold(x1, foldBy1, load(data));
    }

    // 128 bits to 64, then Barrett reduction to 32.
    __m128i r = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, foldBy1, 0x10));
    r = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(r, low32), fold64, 0x00),
                      _mm_srli_si128(r, 4));
    __m128i q = _mm_clmulepi64_si128(_mm_and_si128(r, low32), polynomial, 0x10);
    q = _mm_clmulepi64_si128(_mm_and_si128(q, low32), polynomial, 0x00);
    return static_cast<std::uint32_t>(_mm_extract_epi32(_mm_xor_si128(r, q), 1));
}

bool canFold() {
    static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return has;
}

#endif

}  // namespace

std::uint32_t crc32Update(std::uint32_t crc, const unsigned char* data, std::size_t size) {
#if VEL_CRC32_CLMUL
    if (size >= 64 && canFold()) {
        const std::size_t folded = size & ~std::size_t{15};
        crc = ~foldBlocks(~crc, data, folded);
        data += folded;
        size -= folded;
    }
#endif
    return size == 0 ? crc : zlibCrc(crc, data, size);
}

}  // namespace vel::engine
