// Kind sniffing of arbitrary bytes, with the examined block size taken from the input too.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "engine/errors.h"
#include "engine/file_io.h"
#include "engine/package_sniffer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("vel-fuzz-sniff-" + std::to_string(getpid()));
    const std::size_t blockSize = size > 0 ? 16 + data[0] * 8 : 2048;
    vel::engine::writeWholeFile(path, std::string_view(reinterpret_cast<const char*>(data), size));
    try {
        const auto result = vel::engine::SniffPackageFile(path, blockSize);
        // Embedded data is only ever reported for a package.
        if (result.holdsEmbeddedData && !result.packageCapable) {
            __builtin_trap();
        }
    } catch (const vel::engine::VelError&) {
    }
    return 0;
}
