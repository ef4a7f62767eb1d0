#include "engine/block_archive_sink.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "engine/base64_block.h"
#include "engine/file_io.h"

namespace vel::engine {

namespace {

constexpr std::size_t kLinesPerChunk = 4096;
constexpr std::size_t kChunk = kLinesPerChunk * kBlockLineBytes;
// Whole lines covering the longest header.
constexpr std::size_t kKept =
    (kMaxArchiveHeader + kBlockLineBytes - 1) / kBlockLineBytes * kBlockLineBytes;

// Made once per thread, as the plain encoder's are: a batch of many small files allocates
// nothing per file for them. Left uninitialised.
char* encodedLines() {
    thread_local const std::unique_ptr<char[]> lines(
        new char[kLinesPerChunk * (kBlockLineChars + 2)]);
    return lines.get();
}

}  // namespace

struct BlockArchiveSink::Buffers {
    unsigned char pending[kBlockLineBytes];
    char* encoded = encodedLines();
    std::vector<unsigned char> kept;  // the archive's first bytes
};

BlockArchiveSink::BlockArchiveSink(OutputFile& out)
    : out_(out), blockStart_(out.bytesWritten()), buffers_(std::make_unique<Buffers>()) {}

BlockArchiveSink::~BlockArchiveSink() = default;

void BlockArchiveSink::encode(const unsigned char* data, std::size_t size) {
    const std::size_t n = encodeBlockLines(data, size, buffers_->encoded);
    out_.write(buffers_->encoded, n);
    characters_ += n;
}

void BlockArchiveSink::write(const unsigned char* data, std::size_t size) {
    if (bytes_ < kKept) {
        const std::size_t keep = std::min<std::uint64_t>(size, kKept - bytes_);
        buffers_->kept.insert(buffers_->kept.end(), data, data + keep);
    }
    bytes_ += size;
    // A part line waiting from the last write is filled first.
    if (pending_ > 0) {
        const std::size_t n = std::min(size, kBlockLineBytes - pending_ % kBlockLineBytes);
        std::memcpy(buffers_->pending + pending_, data, n);
        pending_ += n;
        data += n;
        size -= n;
        if (pending_ % kBlockLineBytes != 0) {
            return;
        }
        encode(buffers_->pending, pending_);
        pending_ = 0;
    }
    // Whole lines straight from the caller's data.
    while (size >= kBlockLineBytes) {
        const std::size_t n = std::min(size - size % kBlockLineBytes, kChunk);
        encode(data, n);
        data += n;
        size -= n;
    }
    std::memcpy(buffers_->pending, data, size);
    pending_ = size;
}

void BlockArchiveSink::rewriteStart(const unsigned char* data, std::size_t size) {
    if (size > bytes_ || size > kKept) {
        throw std::logic_error("The archive's header is rewritten beyond its first bytes.");
    }
    std::memcpy(buffers_->kept.data(), data, size);
    rewritten_ = std::max(rewritten_, size);
}

std::uint64_t BlockArchiveSink::finish() {
    if (pending_ > 0) {
        encode(buffers_->pending, pending_);
        pending_ = 0;
    }
    if (rewritten_ > 0) {
        // The lines that hold the header, or all of a shorter archive with its last line.
        const std::size_t lines = (rewritten_ + kBlockLineBytes - 1) / kBlockLineBytes;
        const std::size_t n = std::min<std::uint64_t>(bytes_, lines * kBlockLineBytes);
        const std::size_t m = encodeBlockLines(buffers_->kept.data(), n, buffers_->encoded);
        out_.writeAt(blockStart_, buffers_->encoded, m);
    }
    return characters_;
}

}  // namespace vel::engine
