#include "engine/text_stream.h"

#include <algorithm>

namespace vel::engine {

TextStream::TextStream(InputFile& file, std::size_t chunkSize)
    : file_(file), chunkSize_(chunkSize) {}

bool TextStream::fill() {
    if (eof_) {
        return false;
    }
    buffer_.erase(0, pos_);
    pos_ = 0;
    const std::size_t old = buffer_.size();
    buffer_.resize(old + chunkSize_);
    const std::size_t n = file_.read(buffer_.data() + old, chunkSize_);
    buffer_.resize(old + n);
    eof_ = n == 0;
    return !eof_;
}

bool TextStream::atEnd() {
    return pos_ == buffer_.size() && !fill();
}

int TextStream::skipToAny(std::initializer_list<std::string_view> markers, const Sink& sink) {
    std::size_t longest = 0;
    for (std::string_view m : markers) {
        longest = std::max(longest, m.size());
    }
    std::size_t searchFrom = pos_;
    for (;;) {
        std::size_t best = std::string::npos;
        int which = -1;
        int index = 0;
        for (std::string_view m : markers) {
            const std::size_t at = buffer_.find(m, searchFrom);
            if (at < best) {
                best = at;
                which = index;
            }
            ++index;
        }
        if (which >= 0) {
            sink(std::string_view(buffer_).substr(pos_, best - pos_));
            pos_ = best + std::data(markers)[which].size();
            return which;
        }
        // Hand on all but a tail that could start a marker split by the next chunk.
        const std::size_t keep = std::min(buffer_.size() - pos_, longest - 1);
        const std::size_t upTo = buffer_.size() - keep;
        sink(std::string_view(buffer_).substr(pos_, upTo - pos_));
        pos_ = upTo;
        searchFrom = pos_;
        if (!fill()) {
            sink(std::string_view(buffer_).substr(pos_));
            pos_ = buffer_.size();
            return -1;
        }
        searchFrom = 0;  // fill() moved the unconsumed tail to the front
    }
}

}  // namespace vel::engine
