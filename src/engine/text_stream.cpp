/*
 * Scans a file for markers through one buffer holding a chunk plus kMaxMarker spare bytes. fill()
 * moves the unconsumed tail to the front, reads the next chunk after it and advances bufferStart_
 * by what was consumed. skipToAny() hands the text before the nearest marker to a sink and steps
 * past the marker.
 */
#include "engine/text_stream.h"

#include <algorithm>
#include <cstring>

namespace vel::engine {

TextStream::TextStream(InputFile& file, std::size_t chunkSize)
    : file_(file), chunkSize_(chunkSize), buffer_(new char[chunkSize + kMaxMarker]) {}

bool TextStream::fill() {
    if (eof_) {
        return false;
    }
    // Only a tail shorter than the longest marker is ever left unconsumed.
    bufferStart_ += pos_;
    // The tail must fit within the kMaxMarker spare bytes, or the read below would run past the
    // buffer.
    std::memmove(buffer_.get(), buffer_.get() + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
    const std::size_t n = file_.read(buffer_.get() + end_, chunkSize_);
    end_ += n;
    // Once a read returns 0, eof_ stays set and later calls read nothing.
    eof_ = n == 0;
    return !eof_;
}

bool TextStream::atEnd() {
    return pos_ == end_ && !fill();
}

int TextStream::skipToAny(std::initializer_list<std::string_view> markers, const Sink& sink) {
    std::size_t longest = 1;
    for (std::string_view m : markers) {
        longest = std::max(longest, m.size());
    }
    for (;;) {
        const std::string_view text = pending();
        std::size_t best = std::string_view::npos;
        int which = -1;
        int index = 0;
        for (std::string_view m : markers) {
            const std::size_t at = text.find(m);
            // The strict comparison gives a tie to the marker listed first.
            if (at < best) {
                best = at;
                which = index;
            }
            ++index;
        }
        if (which >= 0) {
            sink(text.substr(0, best));
            pos_ += best + std::data(markers)[which].size();
            return which;
        }
        // Hand on all but a tail that could start a marker split by the next chunk.
        const std::size_t keep = std::min(text.size(), longest - 1);
        // With "<!--" as the longest marker, 3 bytes stay back, enough to hold a "<!-" until the
        // next chunk completes it.
        sink(text.substr(0, text.size() - keep));
        pos_ += text.size() - keep;
        if (!fill()) {
            sink(pending());
            pos_ = end_;
            return -1;
        }
    }
}

}  // namespace vel::engine
