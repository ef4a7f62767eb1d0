// The VERS V3 reader on arbitrary bytes: as a whole object (the zip's checks, VEOContent.xml,
// the signatures, every content file's hash) and as the XML of VEOContent.xml and of a signature
// file on their own. It must never crash, hang or grow without bound.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "vers/v3_content.h"
#include "vers/v3_object.h"
#include "vers/v3_signature.h"
#include "vers/v3_verify.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        vel::vers::parseV3Content(bytes);
    } catch (const vel::vers::V3Error&) {
    }
    try {
        const vel::vers::V3SignatureBlock block = vel::vers::parseV3Signature(bytes);
        vel::vers::V3SignatureCheck check(block);
        check.update(bytes.data(), bytes.size());
        check.finish();
    } catch (const vel::vers::V3Error&) {
    }
    const int fd = memfd_create("v3", 0);
    if (fd < 0) {
        return 0;
    }
    if (write(fd, data, size) == static_cast<ssize_t>(size)) {
        const std::string path = "/proc/self/fd/" + std::to_string(fd);
        try {
            if (vel::vers::isVersV3File(path)) {
                const vel::vers::V3Zip zip(path);
                vel::vers::verifyV3(zip);
            }
        } catch (const vel::engine::VelError&) {
        }
    }
    close(fd);
    return 0;
}
