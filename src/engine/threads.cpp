/*
 * Starts every thread through startThread, whose failure can be forced for tests by a countdown,
 * and builds two consumers on top of it. WorkerPool grows by one thread per enqueued task up to
 * its limit and runs tasks from a shared queue. When no thread exists, enqueue reports that, and
 * submit then runs the task on the caller. PipelineStage hands item indices from the caller to one
 * thread in order, with counters and the failure guarded by one mutex. Without a thread, it
 * processes inline in add().
 */
#include "engine/threads.h"

#include <atomic>
#include <cerrno>
#include <system_error>

namespace vel::engine {

namespace {

// 0: no failure planned; else the number of starts left before they fail, plus one.
std::atomic<unsigned> gStartsBeforeFailure{0};

}  // namespace

std::thread startThread(std::function<void()> body) {
    unsigned left = gStartsBeforeFailure.load();
    // The countdown uses compare-and-swap, so concurrent starts each take exactly one step. A
    // failed exchange reloads left. For example, storing 3 lets two starts through and fails the
    // third.
    while (left > 1 && !gStartsBeforeFailure.compare_exchange_weak(left, left - 1)) {
    }
    // The value stays at 1 after that, so every later start fails too.
    if (left == 1) {
        throw std::system_error(EAGAIN, std::generic_category(), "no thread can start");
    }
    return std::thread(std::move(body));
}

void setThreadStartsFailingFrom(std::optional<unsigned> failFrom) {
    // A failFrom of 0 stores 0, which plans no failure.
    gStartsBeforeFailure.store(failFrom ? *failFrom : 0);
}

WorkerPool::WorkerPool(std::size_t threads) : maxThreads_(threads == 0 ? 1 : threads) {}

WorkerPool::~WorkerPool() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        // Clearing the queue under the lock destroys the tasks not begun, so no worker can pick
        // them up once stopping_ is set.
        queue_.clear();
    }
    wake_.notify_all();
    for (std::thread& t : threads_) {
        t.join();
    }
}

std::size_t WorkerPool::threads() const {
    const std::lock_guard lock(mutex_);
    return threads_.size();
}

bool WorkerPool::enqueue(std::function<void()> job) {
    std::unique_lock lock(mutex_);
    if (threads_.size() < maxThreads_) {
        try {
            // The new thread's work() blocks on mutex_ until this call releases it, so it sees the
            // job pushed below.
            threads_.push_back(startThread([this] { work(); }));
        } catch (const std::system_error&) {
            // The threads there are take the task in turn; with none, the caller does.
        }
    }
    if (threads_.empty()) {
        return false;
    }
    queue_.push_back(std::move(job));
    lock.unlock();
    wake_.notify_one();
    return true;
}

void WorkerPool::work() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            // Once woken, the queue is empty only when stopping_ is set.
            if (queue_.empty()) {
                return;
            }
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        job();
    }
}

PipelineStage::PipelineStage(std::function<void(std::size_t)> process, bool threaded)
    : process_(std::move(process)) {
    if (threaded) {
        try {
            thread_ = startThread([this] { work(); });
        } catch (const std::system_error&) {
            // No thread to spare: the caller processes each item as it hands it over.
        }
    }
}

PipelineStage::~PipelineStage() {
    if (thread_.joinable()) {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
}

void PipelineStage::add() {
    if (!thread_.joinable()) {
        if (failure_) {
            std::rethrow_exception(failure_);
        }
        // added_ is advanced before process_ runs, so the index matches the threaded path's
        // numbering even when process_ throws.
        const std::size_t item = added_++;
        try {
            process_(item);
        } catch (...) {
            failure_ = std::current_exception();
            throw;
        }
        done_ = added_;
        return;
    }
    {
        const std::lock_guard lock(mutex_);
        if (failure_) {
            std::rethrow_exception(failure_);
        }
        ++added_;
    }
    changed_.notify_all();
}

void PipelineStage::waitFor(std::size_t count) {
    if (!thread_.joinable()) {
        if (failure_) {
            std::rethrow_exception(failure_);
        }
        return;
    }
    std::unique_lock lock(mutex_);
    // waitFor(0) returns at once, yet still rethrows a kept failure, which lets callers poll for
    // it.
    changed_.wait(lock, [&] { return failure_ || done_ >= count; });
    if (failure_) {
        std::rethrow_exception(failure_);
    }
}

void PipelineStage::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return stopping_ || done_ < added_; });
        // stopping_ is tested before any pending item, so the destructor drops items that have not
        // begun.
        if (stopping_) {
            return;
        }
        const std::size_t item = done_;
        // process_ runs unlocked, so add() can hand over further items meanwhile.
        lock.unlock();
        std::exception_ptr failure;
        try {
            process_(item);
        } catch (...) {
            failure = std::current_exception();
        }
        lock.lock();
        if (failure) {
            failure_ = failure;
            changed_.notify_all();
            return;
        }
        ++done_;
        changed_.notify_all();
    }
}

}  // namespace vel::engine
