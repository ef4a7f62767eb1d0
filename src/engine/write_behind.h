#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

namespace vel::engine {

class OutputFile;

// Writes a file behind the thread that produces its content, from a small fixed ring of
// buffers: on a large file the copies into the kernel otherwise cost as much as the work that
// makes the bytes. Only the producing thread uses the object; the writing thread ends with it
// and does not touch the file after drain() or the destructor returns.
class WriteBehind {
  public:
    static constexpr std::size_t kSlots = 3;

    // Throws std::system_error when the thread cannot start.
    WriteBehind(OutputFile& out, std::size_t bufferSize);
    ~WriteBehind();
    WriteBehind(const WriteBehind&) = delete;
    WriteBehind& operator=(const WriteBehind&) = delete;

    // A buffer of bufferSize bytes to fill. Throws the writer's failure.
    char* buffer();
    // Queues the first `size` bytes of the buffer that buffer() gave for writing.
    void queue(std::size_t size);
    // Waits until everything queued is written; throws the writer's failure, which came before
    // anything the caller met since.
    void drain();

  private:
    struct Slot {
        std::unique_ptr<char[]> data;
        std::size_t size = 0;
    };

    void work();

    OutputFile& out_;
    std::array<Slot, kSlots> slots_;
    std::mutex mutex_;
    std::condition_variable changed_;
    // Slots are filled at queued_ and written at written_ (counts, modulo kSlots).
    std::size_t queued_ = 0;
    std::size_t written_ = 0;
    std::exception_ptr failure_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace vel::engine
