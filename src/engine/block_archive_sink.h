#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/zip_step.h"

namespace vel::engine {

class OutputFile;

// Encodes an archive into block lines on `out` as CompressFile makes it, so that a compressed
// entry takes one pass and no scratch archive. The header written again at the end lands on the
// lines that hold it, encoded again from the archive's first bytes, which are kept for that;
// `out` must therefore be a file that can be written at an offset (not a pipe).
class BlockArchiveSink final : public ArchiveSink {
  public:
    explicit BlockArchiveSink(OutputFile& out);
    ~BlockArchiveSink() override;
    BlockArchiveSink(const BlockArchiveSink&) = delete;
    BlockArchiveSink& operator=(const BlockArchiveSink&) = delete;

    void write(const unsigned char* data, std::size_t size) override;
    void rewriteStart(const unsigned char* data, std::size_t size) override;
    // Encodes the last line and puts the rewritten start in place; returns the characters of
    // the whole block.
    std::uint64_t finish();

  private:
    void encode(const unsigned char* data, std::size_t size);

    struct Buffers;
    OutputFile& out_;
    std::uint64_t blockStart_;
    std::unique_ptr<Buffers> buffers_;
    std::size_t pending_ = 0;  // bytes waiting for their line to fill
    std::uint64_t bytes_ = 0;
    std::uint64_t characters_ = 0;
    std::size_t rewritten_ = 0;
};

}  // namespace vel::engine
