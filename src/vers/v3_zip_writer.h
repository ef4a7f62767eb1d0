#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/file_io.h"

namespace vel::vers {

// A zip of stored (uncompressed) entries written in one pass into a file that allows writing
// over bytes already written: each entry's header is completed once its data is through, so no
// entry needs a data descriptor and every reader that walks local headers can read it. Zip64
// records are written wherever a size, an offset or the number of entries needs them.
class ZipWriter {
  public:
    explicit ZipWriter(engine::OutputFile& out);

    // Starts an entry. `sizeHint` is the most the entry can hold when that is known; without one,
    // or when it reaches the 4 GiB limit of the plain header, the local header gets room for
    // zip64 sizes.
    void beginEntry(std::string name, std::optional<std::uint64_t> sizeHint);
    void write(const char* data, std::size_t size);
    // The entry's CRC-32 is the caller's: it is often computed where the data is made.
    void write(const char* data, std::size_t size, std::uint32_t crcAfter);
    void endEntry();
    void addEntry(std::string name, std::string_view data);
    // Writes the central directory; the output file stays open for the caller to close.
    void finish();

    std::uint32_t crc() const { return crc_; }

  private:
    struct Entry {
        std::string name;
        std::uint64_t offset = 0;
        std::uint64_t size = 0;
        std::uint32_t crc = 0;
        bool localZip64 = false;
    };

    engine::OutputFile& out_;
    std::vector<Entry> entries_;
    bool open_ = false;
    std::uint32_t crc_ = 0;
    std::uint16_t dosTime_ = 0;
    std::uint16_t dosDate_ = 0;
};

}  // namespace vel::vers
