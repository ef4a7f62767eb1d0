#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>

#include "engine/file_io.h"

namespace vel::engine {

// Copies a growing range of one file to the end of another on a second thread, so that finding
// where the range ends (reading ahead) and copying what is already known overlap. The range
// starts at `start`; extendTo() tells how far it is known; finish() waits for the copy.
class RangeCopier {
  public:
    RangeCopier(InputFile& input, OutputFile& output, std::uint64_t start);
    ~RangeCopier();
    RangeCopier(const RangeCopier&) = delete;
    RangeCopier& operator=(const RangeCopier&) = delete;

    void extendTo(std::uint64_t end);
    // Waits until the known range is copied and returns its length; rethrows a failed copy.
    std::uint64_t finish();

  private:
    void work();
    void stop();

    InputFile& input_;
    OutputFile& output_;
    const std::uint64_t start_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t known_;
    std::uint64_t copied_;
    bool done_ = false;
    std::exception_ptr failure_;
    std::thread worker_;
};

}  // namespace vel::engine
