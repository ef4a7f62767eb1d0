/*
 * Runs a reader thread that fills input slots ahead of the caller and a writer thread that empties
 * output slots behind it, all three sharing one mutex and one condition variable. Each side is a
 * ring of kSlots buffers indexed by ever-growing counts modulo kSlots: nextInput() releases the
 * slot it last returned and takes the next filled one, while outputBuffer() followed by
 * queueOutput() hands a filled buffer to the writer. Failures cross threads as exception pointers
 * and are rethrown on the calling thread. stop() ends the writer at its next wait, so queued
 * output is written only if drain() ran first.
 */
#include "engine/read_write_pipeline.h"

#include "engine/file_io.h"

namespace vel::engine {

ReadWritePipeline::ReadWritePipeline(InputFile& in, OutputFile& out, std::size_t readChunk,
                                     std::size_t writeChunk)
    : in_(in), out_(out), readChunk_(readChunk) {
    for (Slot& slot : inputs_) {
        // Left uninitialised: every byte handed on was read first.
        slot.data.reset(new char[readChunk]);
    }
    for (Slot& slot : outputs_) {
        slot.data.reset(new char[writeChunk]);
    }
    // The writer first: it only waits, so a reader that cannot start leaves nothing consumed.
    writer_ = std::thread([this] { writeBehind(); });
    // A constructor that throws gets no destructor call, so stop() ends the writer that is already
    // running before the exception leaves.
    try {
        reader_ = std::thread([this] { readAhead(); });
    } catch (...) {
        stop();
        throw;
    }
}

ReadWritePipeline::~ReadWritePipeline() {
    stop();
}

void ReadWritePipeline::stop() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (reader_.joinable()) {
        reader_.join();
    }
    if (writer_.joinable()) {
        writer_.join();
    }
}

void ReadWritePipeline::readAhead() {
    for (;;) {
        Slot* slot = nullptr;
        {
            std::unique_lock lock(mutex_);
            // The reader stays fewer than kSlots counts ahead of inputsTaken_, which still counts
            // the slot the caller holds. With taken at 5 (slot 2 held), it fills counts 6 and 7
            // and waits at 8, whose slot is 2 again.
            changed_.wait(lock, [&] { return stopping_ || inputsRead_ - inputsTaken_ < kSlots; });
            if (stopping_) {
                return;
            }
            slot = &inputs_[inputsRead_ % kSlots];
        }
        bool last = false;
        // The read runs outside the lock; the slot belongs to the reader alone until inputsRead_
        // passes it.
        try {
            slot->size = in_.readFull(slot->data.get(), readChunk_);
            last = slot->size == 0;
        } catch (...) {
            // An empty read or a failure makes this the last slot and the reader ends. The failure
            // travels in the slot, so nextInput() rethrows it only after the pieces read before
            // it.
            slot->size = 0;
            slot->failure = std::current_exception();
            last = true;
        }
        {
            const std::lock_guard lock(mutex_);
            ++inputsRead_;
        }
        changed_.notify_all();
        if (last) {
            return;
        }
    }
}

void ReadWritePipeline::writeBehind() {
    for (;;) {
        const Slot* slot = nullptr;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return stopping_ || outputsQueued_ > outputsWritten_; });
            if (stopping_) {
                return;
            }
            slot = &outputs_[outputsWritten_ % kSlots];
        }
        try {
            // Writing outside the lock lets the caller fill the other output slots meanwhile.
            // After a failure the writer ends, and every later outputBuffer() or drain() rethrows
            // it.
            out_.write(slot->data.get(), slot->size);
        } catch (...) {
            {
                const std::lock_guard lock(mutex_);
                writeFailure_ = std::current_exception();
            }
            changed_.notify_all();
            return;
        }
        {
            const std::lock_guard lock(mutex_);
            ++outputsWritten_;
        }
        changed_.notify_all();
    }
}

std::span<const char> ReadWritePipeline::nextInput() {
    std::unique_lock lock(mutex_);
    // The slot returned by the previous call is released only now, which keeps its span valid
    // until this call.
    if (holdingInput_) {
        holdingInput_ = false;
        ++inputsTaken_;
        changed_.notify_all();
    }
    changed_.wait(lock, [&] { return inputsRead_ > inputsTaken_; });
    const Slot& slot = inputs_[inputsTaken_ % kSlots];
    holdingInput_ = true;
    // holdingInput_ is set before the rethrow, so the failed slot is released like any other on a
    // later call.
    if (slot.failure) {
        std::rethrow_exception(slot.failure);
    }
    return {slot.data.get(), slot.size};
}

char* ReadWritePipeline::outputBuffer() {
    std::unique_lock lock(mutex_);
    // The slot at outputsQueued_ is never the one being written, because the writer only takes
    // slots below outputsQueued_.
    changed_.wait(lock, [&] { return writeFailure_ || outputsQueued_ - outputsWritten_ < kSlots; });
    if (writeFailure_) {
        std::rethrow_exception(writeFailure_);
    }
    return outputs_[outputsQueued_ % kSlots].data.get();
}

void ReadWritePipeline::queueOutput(std::size_t size) {
    {
        const std::lock_guard lock(mutex_);
        // size must not exceed writeChunk. The count moves only after size is set, so the writer
        // never sees the slot without its size.
        outputs_[outputsQueued_ % kSlots].size = size;
        ++outputsQueued_;
    }
    changed_.notify_all();
}

void ReadWritePipeline::drain() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return writeFailure_ || outputsWritten_ == outputsQueued_; });
    if (writeFailure_) {
        std::rethrow_exception(writeFailure_);
    }
}

}  // namespace vel::engine
