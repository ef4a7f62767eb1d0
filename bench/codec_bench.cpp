// In-memory throughput of the Base64 block codec, wide and plain kernels.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "engine/base64_block.h"
#include "engine/base64_simd.h"

namespace {

// Seeding with 42 gives every run the same bytes, so the plain and wide kernels are timed on
// identical input; each byte is the low eight bits of one generator draw.
std::string randomBytes(std::size_t size) {
    std::mt19937 generator(42);
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(generator());
    }
    return bytes;
}

// 8 << 20 is 8,388,608 bytes, or 8 MiB.
constexpr std::size_t kSize = 8 << 20;

void encode(benchmark::State& state) {
    // Arg 0 turns the wide kernel off and Arg 1 turns it on, before any buffer is built.
    vel::engine::simd::setEnabled(state.range(0) != 0);
    const std::string bytes = randomBytes(kSize);
    // The output is sized once, outside the timed loop, so no iteration allocates.
    std::string out(vel::engine::encodedBlockSize(kSize), '\0');
    for (auto _ : state) {
        benchmark::DoNotOptimize(vel::engine::encodeBlockLines(
            reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), out.data()));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}
BENCHMARK(encode)->Arg(0)->Arg(1);

void decode(benchmark::State& state) {
    vel::engine::simd::setEnabled(state.range(0) != 0);
    const std::string block = vel::engine::encodeBlock(randomBytes(kSize));
    // Room for kSize decoded bytes plus kDecodeSlack spare bytes.
    std::string out(kSize + vel::engine::kDecodeSlack, '\0');
    for (auto _ : state) {
        // A fresh reader each iteration keeps state from carrying over; finish is not called.
        vel::engine::Base64BlockReader reader;
        auto* o = reinterpret_cast<unsigned char*>(out.data());
        benchmark::DoNotOptimize(reader.feed(block.data(), block.size(), o));
    }
    // Decode throughput counts encoded text bytes, which outnumber kSize, so encode and decode
    // rates rest on different byte counts.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * block.size()));
}
BENCHMARK(decode)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
