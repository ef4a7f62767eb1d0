#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string_view>

#include "engine/file_io.h"

namespace vel::engine {

// Streams a text file through a bounded buffer, finding marker texts wherever the read chunks
// split them. What lies before a marker is handed to a sink and never held whole.
class TextStream {
  public:
    using Sink = std::function<void(std::string_view)>;

    // Markers may be up to this long.
    static constexpr std::size_t kMaxMarker = 256;

    explicit TextStream(InputFile& file, std::size_t chunkSize = kIoBufferSize);

    // Passes the text up to the earliest of `markers` to `sink` and consumes that marker too.
    // Returns the index of the marker found, or -1 when the file ended first (the rest of the
    // text then went to the sink).
    int skipToAny(std::initializer_list<std::string_view> markers, const Sink& sink);

    // True when no byte is left.
    bool atEnd();

    // The file offset of the next byte not yet consumed.
    std::uint64_t offset() const { return bufferStart_ + pos_; }

  private:
    bool fill();
    std::string_view pending() const { return {buffer_.get() + pos_, end_ - pos_}; }

    InputFile& file_;
    std::size_t chunkSize_;
    std::unique_ptr<char[]> buffer_;
    std::uint64_t bufferStart_ = 0;  // file offset of buffer_[0]
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    bool eof_ = false;
};

}  // namespace vel::engine
