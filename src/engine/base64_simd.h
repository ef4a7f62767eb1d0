#pragma once

#include <cstddef>

namespace vel::engine::simd {

// Wide Base64 kernels, used when the processor has them. Each returns how much it did; the
// scalar code finishes the rest.

// Whether the wide kernels run: the processor has them and they are enabled.
bool available();

// Test hook: turns the wide kernels off (and on again), so that both paths can be compared.
void setEnabled(bool enabled);

// Encodes `lines` whole lines of 54 bytes into 72 characters each, without line ends: the
// caller places them. Writes line i at out + i * stride.
void encodeLines(const unsigned char* in, std::size_t lines, char* out, std::size_t stride);

// Decodes groups of 32 alphabet characters from `in` (at most `size` characters) until a group
// holds anything else. Returns the characters consumed (a multiple of 32); writes 24 bytes per
// group and may store up to 8 bytes past them.
std::size_t decodeGroups(const char* in, std::size_t size, unsigned char* out);

// Decodes lines of exactly 72 alphabet characters and CR LF from `in` (at most `size`
// characters) until a line is anything else. Returns the characters consumed (a multiple of 74);
// writes 54 bytes per line and may store up to 8 bytes past them.
std::size_t decodeLines(const char* in, std::size_t size, unsigned char* out);

}  // namespace vel::engine::simd
