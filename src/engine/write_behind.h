#pragma once

#include <array>
#include <cstddef>
#include <memory>

#include "engine/threads.h"

namespace vel::engine {

class OutputFile;

// Writes a file behind the thread that produces its content, from a small fixed ring of
// buffers: on a large file the copies into the kernel otherwise cost as much as the work that
// makes the bytes. Only the producing thread uses the object; the writing thread ends with it
// and does not touch the file after drain() or the destructor returns. Without a thread to
// spare, each buffer is written as it is queued.
class WriteBehind {
  public:
    static constexpr std::size_t kSlots = 3;

    WriteBehind(OutputFile& out, std::size_t bufferSize);
    WriteBehind(const WriteBehind&) = delete;
    WriteBehind& operator=(const WriteBehind&) = delete;

    // A buffer of bufferSize bytes to fill. Throws the writer's failure.
    char* buffer();
    // Queues the first `size` bytes of the buffer that buffer() gave for writing.
    void queue(std::size_t size);
    // Waits until everything queued is written; throws the writer's failure, which came before
    // anything the caller met since.
    void drain();
    bool threaded() const { return writer_.threaded(); }

  private:
    struct Slot {
        std::unique_ptr<char[]> data;
        std::size_t size = 0;
    };

    OutputFile& out_;
    std::array<Slot, kSlots> slots_;
    // Last: its thread ends before the slots it writes from go.
    PipelineStage writer_;
};

}  // namespace vel::engine
