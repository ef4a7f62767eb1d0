/*
 * AVX2 kernels for Base64 encoding and decoding, compiled only for x86-64 under GCC or Clang, and
 * used only when the CPU reports AVX2 and they have not been switched off. Callers check
 * available() first. When the build lacks AVX2 support, the stubs at the end do nothing and report
 * nothing decoded, so the scalar paths take all the work. Encoding works on a 54-byte line at a
 * time. The decoders return how many characters they took, stopping before the first block they
 * cannot take whole, and store 32 bytes for every 24 decoded, so their output needs slack.
 */
#include "engine/base64_simd.h"

#include <atomic>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VEL_BASE64_AVX2 1
#include <immintrin.h>
#endif

namespace vel::engine::simd {

#if VEL_BASE64_AVX2

namespace {

std::atomic<bool> gEnabled{true};

// Lets single functions use AVX2 while the rest of the program is built without it; they run only
// behind available().
#define VEL_AVX2 __attribute__((target("avx2")))

// 12 input bytes per 128-bit lane → 16 six-bit values, one per byte.
VEL_AVX2 inline __m256i splitSextets(__m256i in) {
    // Each 32-bit word gets bytes 1, 0, 2, 1 of its 3-byte group, so each 16-bit half holds two
    // neighbouring sextets. The shuffle stays within each 128-bit lane.
    const __m256i shuffled = _mm256_shuffle_epi8(
        in, _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10,  //
                             1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10));
    // Masks and multiplies move each sextet into its own byte: mulhi shifts the first and third
    // right, mullo shifts the second and fourth left, and the OR joins them.
    const __m256i t0 = _mm256_and_si256(shuffled, _mm256_set1_epi32(0x0FC0FC00));
    const __m256i t1 = _mm256_mulhi_epu16(t0, _mm256_set1_epi32(0x04000040));
    const __m256i t2 = _mm256_and_si256(shuffled, _mm256_set1_epi32(0x003F03F0));
    const __m256i t3 = _mm256_mullo_epi16(t2, _mm256_set1_epi32(0x01000010));
    return _mm256_or_si256(t1, t3);
}

// Six-bit values → alphabet characters, by adding the offset of each value's range.
VEL_AVX2 inline __m256i toAlphabet(__m256i values) {
    const __m256i offsets =
        _mm256_setr_epi8(65, 71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 0, 0, 65, 71, -4,
                         -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 0, 0);
    // Values 0 to 25 give index 0, 26 to 51 give 1, and 52 to 63 give 2 to 13: subs clamps at
    // zero, and subtracting the compare's -1 adds one to everything above 25.
    __m256i index = _mm256_subs_epu8(values, _mm256_set1_epi8(51));
    const __m256i above25 = _mm256_cmpgt_epi8(values, _mm256_set1_epi8(25));
    index = _mm256_sub_epi8(index, above25);
    return _mm256_add_epi8(values, _mm256_shuffle_epi8(offsets, index));
}

// 24 bytes at `in` (reads 28) → 32 characters.
VEL_AVX2 inline void encode24(const unsigned char* in, char* out) {
    // Each lane loads 16 bytes but uses 12, at in and at in + 12, which is why 28 bytes are read.
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 12));
    const __m256i bytes = _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), toAlphabet(splitSextets(bytes)));
}

inline void encodeGroup(const unsigned char* in, char* out) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    out[0] = kAlphabet[in[0] >> 2];
    out[1] = kAlphabet[((in[0] & 3) << 4) | (in[1] >> 4)];
    out[2] = kAlphabet[((in[1] & 15) << 2) | (in[2] >> 6)];
    out[3] = kAlphabet[in[2] & 63];
}

VEL_AVX2 void encodeLinesAvx2(const unsigned char* in, std::size_t lines, char* out,
                              std::size_t stride) {
    for (std::size_t i = 0; i < lines; ++i, in += 54, out += stride) {
        // Both wide steps read inside the line's own 54 bytes.
        encode24(in, out);
        encode24(in + 24, out + 32);
        // The last six bytes go through scalar groups, because a third 24-byte step from offset 48
        // would read 28 bytes, past the line's 54.
        encodeGroup(in + 48, out + 64);
        encodeGroup(in + 51, out + 68);
    }
}

// Nibble-indexed tables: a character is valid when its low- and high-nibble classes share no
// bit; the shift table turns a valid character into its six-bit value.
struct DecodeTables {
    __m256i lutLo;
    __m256i lutHi;
    __m256i lutShift;
    __m256i slash;
};

// Constants assembled once per call, outside each decoder's loop.
VEL_AVX2 inline DecodeTables decodeTables() {
    return {_mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A,
                             0x1B, 0x1B, 0x1B, 0x1A, 0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                             0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A),
            _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10,
                             0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08,
                             0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10),
            _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 19, 4,
                             -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0),
            _mm256_set1_epi8(0x2F)};
}

// Non-zero where a character is outside the alphabet; keeps the high nibbles for decode24.
VEL_AVX2 inline __m256i invalidChars(const DecodeTables& t, __m256i chars, __m256i& hiNibbles) {
    // The 32-bit shift pulls in bits from the next byte. The 0x2F mask clears bit 7, so the
    // shuffles never zero a byte, and the bit 5 it keeps is ignored because the shuffle indexes by
    // the low four bits.
    hiNibbles = _mm256_and_si256(_mm256_srli_epi32(chars, 4), t.slash);
    const __m256i loNibbles = _mm256_and_si256(chars, t.slash);
    return _mm256_and_si256(_mm256_shuffle_epi8(t.lutHi, hiNibbles),
                            _mm256_shuffle_epi8(t.lutLo, loNibbles));
}

// 32 valid characters → 24 bytes in the low 24 bytes of the result.
VEL_AVX2 inline __m256i decode24(const DecodeTables& t, __m256i chars, __m256i hiNibbles) {
    // "/" shares its high nibble with "+" but needs another shift, so the compare's -1 moves its
    // index down by one.
    const __m256i isSlash = _mm256_cmpeq_epi8(chars, t.slash);
    const __m256i shift = _mm256_shuffle_epi8(t.lutShift, _mm256_add_epi8(isSlash, hiNibbles));
    const __m256i values = _mm256_add_epi8(chars, shift);
    // Four six-bit values → one 24-bit group per 32-bit word, then pack the bytes.
    const __m256i pairs = _mm256_maddubs_epi16(values, _mm256_set1_epi32(0x01400140));
    const __m256i words = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
    // Takes three bytes of each word, highest first, and zeroes four per lane; the permute then
    // packs both lanes' 12 bytes into the low 24.
    const __m256i packed = _mm256_shuffle_epi8(
        words, _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0, 6,
                                5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
    return _mm256_permutevar8x32_epi32(packed, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7));
}

VEL_AVX2 std::size_t decodeGroupsAvx2(const char* in, std::size_t size, unsigned char* out) {
    const DecodeTables t = decodeTables();
    std::size_t done = 0;
    // Whole 32-character runs only; a run with any non-alphabet byte stops the loop so that the
    // caller's scalar code reaches it.
    while (size - done >= 32) {
        const __m256i chars = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + done));
        __m256i hiNibbles;
        if (!_mm256_testz_si256(invalidChars(t, chars, hiNibbles), _mm256_set1_epi8(-1))) {
            break;
        }
        // Writes 32 bytes though only 24 are decoded; the next store overwrites the extra 8, and
        // the last store leaves them in the output's slack.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), decode24(t, chars, hiNibbles));
        out += 24;
        done += 32;
    }
    return done;
}

// Whole lines of 72 alphabet characters each followed by CR LF, the layout of every block this
// system writes: three overlapping groups cover a line, so no character is decoded on its own.
VEL_AVX2 std::size_t decodeLinesAvx2(const char* in, std::size_t size, unsigned char* out) {
    const DecodeTables t = decodeTables();
    constexpr std::size_t kLine = 74;
    std::size_t done = 0;
    while (size - done >= kLine) {
        const char* line = in + done;
        // The terminator is checked first, so a line of any other length stops here.
        if (line[72] != '\r' || line[73] != '\n') {
            break;
        }
        const __m256i c0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line));
        const __m256i c1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line + 32));
        // Overlaps the previous load by 24 characters so that the three loads end at character 72.
        // Its 24 bytes go to offset 30 and rewrite 18 bytes with the same values.
        const __m256i c2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line + 40));
        __m256i h0, h1, h2;
        const __m256i bad =
            _mm256_or_si256(_mm256_or_si256(invalidChars(t, c0, h0), invalidChars(t, c1, h1)),
                            invalidChars(t, c2, h2));
        if (!_mm256_testz_si256(bad, bad)) {
            break;
        }
        // In this order each store's 8 spare bytes are overwritten by the next one.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), decode24(t, c0, h0));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 24), decode24(t, c1, h1));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 30), decode24(t, c2, h2));
        out += 54;
        done += kLine;
    }
    return done;
}

}  // namespace

void setEnabled(bool enabled) {
    gEnabled.store(enabled);
}

bool available() {
    // The CPU is queried once; the switch is read on every call.
    static const bool hasAvx2 = __builtin_cpu_supports("avx2");
    return hasAvx2 && gEnabled.load(std::memory_order_relaxed);
}

// No check here; callers gate this on available().
void encodeLines(const unsigned char* in, std::size_t lines, char* out, std::size_t stride) {
    encodeLinesAvx2(in, lines, out, stride);
}

std::size_t decodeGroups(const char* in, std::size_t size, unsigned char* out) {
    return decodeGroupsAvx2(in, size, out);
}

std::size_t decodeLines(const char* in, std::size_t size, unsigned char* out) {
    return decodeLinesAvx2(in, size, out);
}

#else

// Without AVX2 in the build nothing is ever enabled, and every decoder reports 0 characters taken.
void setEnabled(bool) {}
bool available() {
    return false;
}
void encodeLines(const unsigned char*, std::size_t, char*, std::size_t) {}
std::size_t decodeGroups(const char*, std::size_t, unsigned char*) {
    return 0;
}
std::size_t decodeLines(const char*, std::size_t, unsigned char*) {
    return 0;
}

#endif

}  // namespace vel::engine::simd
