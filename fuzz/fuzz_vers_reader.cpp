// The VERS V2 reader on arbitrary bytes, listing, decoding and verifying: it must never crash,
// hang or grow without bound, and a listing must agree with a decoding of the same bytes.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "vers/v2_reader.h"

namespace {

class CountingSink : public vel::vers::DocumentSink {
  public:
    void begin(std::size_t, const vel::vers::V2Document&) override {}
    void write(const unsigned char*, std::size_t size) override { bytes += size; }
    void end(std::size_t) override {}
    std::uint64_t bytes = 0;
};

vel::vers::ByteSource source(const std::uint8_t* data, std::size_t size, std::size_t chunk) {
    return [data, size, chunk, pos = std::size_t{0}](char* out, std::size_t room) mutable {
        const std::size_t n = std::min({room, chunk, size - pos});
        std::memcpy(out, data + pos, n);
        pos += n;
        return n;
    };
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::size_t chunk = size > 0 ? 1 + data[0] % 64 : 1;
    vel::vers::isVersV2(source(data, size, chunk));
    std::uint64_t listed = 0;
    bool listedOk = false;
    try {
        vel::vers::ReadOptions options;
        options.verifySignatures = true;
        const vel::vers::V2Object object = vel::vers::readV2(source(data, size, chunk), options);
        for (const auto& d : object.documents) {
            if (d.pointsTo.empty() && !d.nestedObject)
                listed += d.size;
        }
        listedOk = true;
    } catch (const vel::vers::VersError&) {
    }
    try {
        CountingSink sink;
        vel::vers::ReadOptions options;
        options.sink = &sink;
        const vel::vers::V2Object object = vel::vers::readV2(source(data, size, 4096), options);
        std::uint64_t decoded = 0;
        for (const auto& d : object.documents) {
            if (d.pointsTo.empty() && !d.nestedObject)
                decoded += d.size;
        }
        // Decoding may refuse Base64 that counting accepts, never the other way round.
        if (listedOk && decoded > listed)
            __builtin_trap();
    } catch (const vel::vers::VersError&) {
    }
    return 0;
}
