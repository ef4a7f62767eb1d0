#include "engine/write_behind.h"

#include "engine/file_io.h"

namespace vel::engine {

WriteBehind::WriteBehind(OutputFile& out, std::size_t bufferSize) : out_(out) {
    for (Slot& slot : slots_) {
        // Left uninitialised: only bytes filled by the producer are written.
        slot.data.reset(new char[bufferSize]);
    }
    thread_ = std::thread([this] { work(); });
}

WriteBehind::~WriteBehind() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void WriteBehind::work() {
    for (;;) {
        const Slot* slot = nullptr;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return stopping_ || queued_ > written_; });
            if (stopping_) {
                return;
            }
            slot = &slots_[written_ % kSlots];
        }
        try {
            out_.write(slot->data.get(), slot->size);
        } catch (...) {
            {
                const std::lock_guard lock(mutex_);
                failure_ = std::current_exception();
            }
            changed_.notify_all();
            return;
        }
        {
            const std::lock_guard lock(mutex_);
            ++written_;
        }
        changed_.notify_all();
    }
}

char* WriteBehind::buffer() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return failure_ || queued_ - written_ < kSlots; });
    if (failure_) {
        std::rethrow_exception(failure_);
    }
    return slots_[queued_ % kSlots].data.get();
}

void WriteBehind::queue(std::size_t size) {
    {
        const std::lock_guard lock(mutex_);
        slots_[queued_ % kSlots].size = size;
        ++queued_;
    }
    changed_.notify_all();
}

void WriteBehind::drain() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return failure_ || written_ == queued_; });
    if (failure_) {
        std::rethrow_exception(failure_);
    }
}

}  // namespace vel::engine
