// The tolerant block reader on arbitrary text, fed whole and in two pieces: both must agree,
// and a block we wrote must read back to its bytes.
#include <cstdint>
#include <string>

#include "engine/base64_block.h"

namespace {

std::string readInTwo(std::string_view text, std::size_t cut) {
    vel::engine::Base64BlockReader reader;
    std::string out(text.size() + vel::engine::kDecodeSlack, '\0');
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    std::size_t n = reader.feed(text.data(), cut, o);
    n += reader.feed(text.data() + cut, text.size() - cut, o + n);
    n += reader.finish(o + n);
    out.resize(n);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string whole;
    bool wholeFailed = false;
    try {
        whole = vel::engine::decodeBlock(text);
    } catch (const vel::engine::Base64Error&) {
        wholeFailed = true;
    }
    try {
        if (readInTwo(text, size / 2) != whole || wholeFailed) {
            __builtin_trap();
        }
    } catch (const vel::engine::Base64Error&) {
        if (!wholeFailed) {
            __builtin_trap();
        }
    }
    if (vel::engine::decodeBlock(vel::engine::encodeBlock(text)) != text) {
        __builtin_trap();
    }
    return 0;
}
