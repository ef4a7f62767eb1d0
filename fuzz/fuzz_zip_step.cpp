// The unzip step on arbitrary archives (the data of a compressed package entry): whatever the
// bytes, it answers with a result and never reads or writes out of bounds. Seeds worth keeping
// are archives the zip step wrote, with and without a password.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "engine/file_io.h"
#include "engine/zip_step.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fs::path folder = [] {
        fs::path p = fs::temp_directory_path() / ("fuzz_zip_step." + std::to_string(::getpid()));
        fs::create_directories(p);
        return p;
    }();
    const fs::path archive = folder / "in.zip";
    vel::engine::writeWholeFile(archive,
                                std::string_view(reinterpret_cast<const char*>(data), size));
    for (const char* password : {"", "pw"}) {
        (void)vel::engine::DecompressFile(archive, folder / "out.bin", password);
    }
    return 0;
}
