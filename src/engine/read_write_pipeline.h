#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <span>
#include <thread>

namespace vel::engine {

class InputFile;
class OutputFile;

// Reads one file ahead on a thread of its own and writes another behind on a second, so that
// the calling thread only transforms: on a large file the copies into and out of the kernel
// otherwise cost as much as the work itself. Memory stays at a few fixed buffers whatever the
// file size. Only the calling thread uses the object; both threads end with it, and neither
// touches the files after drain() or the destructor returns.
class ReadWritePipeline {
  public:
    static constexpr std::size_t kSlots = 3;

    // Throws std::system_error when a thread cannot start; nothing has been read then.
    ReadWritePipeline(InputFile& in, OutputFile& out, std::size_t readChunk,
                      std::size_t writeChunk);
    ~ReadWritePipeline();
    ReadWritePipeline(const ReadWritePipeline&) = delete;
    ReadWritePipeline& operator=(const ReadWritePipeline&) = delete;

    // The next piece of the input, in order, until an empty one at its end; valid until the
    // next call. A read failure is rethrown here, at the place in the input where it happened.
    std::span<const char> nextInput();
    // A buffer of writeChunk bytes to fill for the output. Throws the writer's failure.
    char* outputBuffer();
    // Queues the first `size` bytes of the buffer that outputBuffer() gave for writing.
    void queueOutput(std::size_t size);
    // Waits until everything queued is written; throws the writer's failure, which came first
    // whatever else the caller is handling.
    void drain();

  private:
    struct Slot {
        std::unique_ptr<char[]> data;
        std::size_t size = 0;
        std::exception_ptr failure;
    };

    void readAhead();
    void writeBehind();
    void stop();

    InputFile& in_;
    OutputFile& out_;
    std::size_t readChunk_;
    std::array<Slot, kSlots> inputs_;
    std::array<Slot, kSlots> outputs_;

    std::mutex mutex_;
    std::condition_variable changed_;
    // Input slots are filled at inputsRead_ and taken at inputsTaken_ (counts, modulo kSlots).
    std::size_t inputsRead_ = 0;
    std::size_t inputsTaken_ = 0;
    bool holdingInput_ = false;
    std::size_t outputsQueued_ = 0;
    std::size_t outputsWritten_ = 0;
    std::exception_ptr writeFailure_;
    bool stopping_ = false;

    std::thread writer_;
    std::thread reader_;
};

}  // namespace vel::engine
