#include "engine/range_copier.h"

#include "engine/errors.h"
#include "engine/threads.h"

namespace vel::engine {

namespace {
// Copying in steps of this size lets the reader run ahead without waiting for each chunk.
constexpr std::uint64_t kCopyStep = 4 << 20;
}  // namespace

RangeCopier::RangeCopier(InputFile& input, OutputFile& output, std::uint64_t start)
    : input_(input), output_(output), start_(start), known_(start), copied_(start) {}

RangeCopier::~RangeCopier() {
    stop();
}

void RangeCopier::stop() {
    {
        std::lock_guard lock(mutex_);
        done_ = true;
    }
    changed_.notify_all();
    if (worker_.joinable()) {
        worker_.join();
    }
}

void RangeCopier::extendTo(std::uint64_t end) {
    if (!worker_.joinable()) {
        // Small ranges are copied at finish(); the thread starts once a range proves large.
        known_ = end;
        if (known_ - copied_ >= kCopyStep) {
            try {
                worker_ = startThread([this] { work(); });
            } catch (const std::system_error&) {
                // No thread to spare: the reader copies what it knows as it goes.
                copied_ += output_.copyRange(input_, copied_, known_ - copied_);
            }
        }
        return;
    }
    {
        std::lock_guard lock(mutex_);
        if (end - copied_ < kCopyStep && end - known_ < kCopyStep) {
            known_ = end;
            return;  // not worth waking the worker yet
        }
        known_ = end;
    }
    changed_.notify_one();
}

std::uint64_t RangeCopier::finish() {
    if (!worker_.joinable() && known_ > copied_ && !failure_) {
        copied_ += output_.copyRange(input_, copied_, known_ - copied_);
        return copied_ - start_;
    }
    stop();
    if (failure_) {
        std::rethrow_exception(failure_);
    }
    return copied_ - start_;
}

void RangeCopier::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return done_ || known_ - copied_ >= kCopyStep; });
        const std::uint64_t from = copied_;
        const std::uint64_t to = known_;
        const bool last = done_;
        if (to > from) {
            lock.unlock();
            try {
                const std::uint64_t n = output_.copyRange(input_, from, to - from);
                lock.lock();
                copied_ = from + n;
                if (n != to - from) {
                    throw IoError("Cannot read " + input_.path().string() + ": the file shrank");
                }
            } catch (...) {
                if (!lock.owns_lock()) {
                    lock.lock();
                }
                failure_ = std::current_exception();
                return;
            }
        }
        if (last && copied_ == known_) {
            return;
        }
    }
}

}  // namespace vel::engine
