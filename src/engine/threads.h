#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <vector>

namespace vel::engine {

// Every thread of the engine and the commands is started here, so that a system that has no
// thread to give can be tried: each job then goes on with the threads it has, or on its caller.
// Throws std::system_error when the thread cannot start.
std::thread startThread(std::function<void()> body);

// Test hook: the start numbered `failFrom` from now on (1: the next one) and every later one
// fails as a system out of threads would. nullopt lifts it.
void setThreadStartsFailingFrom(std::optional<unsigned> failFrom);

// A pool of workers for independent tasks. Threads start with the tasks, up to `threads`, so a
// short job never starts more than it has tasks; when not one can start, each task runs on the
// caller inside submit(). The pool's end drops the tasks not begun (their futures report a
// broken promise) and waits for those begun.
class WorkerPool {
  public:
    explicit WorkerPool(std::size_t threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    template <typename Work>
    std::future<std::invoke_result_t<Work>> submit(Work work) {
        using Result = std::invoke_result_t<Work>;
        auto task = std::make_shared<std::packaged_task<Result()>>(std::move(work));
        std::future<Result> result = task->get_future();
        if (!enqueue([task] { (*task)(); })) {
            (*task)();
        }
        return result;
    }

    // Threads running now.
    std::size_t threads() const;

  private:
    // False when no thread runs to take the job.
    bool enqueue(std::function<void()> job);
    void work();

    const std::size_t maxThreads_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    std::vector<std::thread> threads_;
    bool stopping_ = false;
};

// A bounded pipeline stage: one thread works through the items handed over, in order, while the
// caller makes the next ones. The items stay the caller's (a ring of buffers, say): the stage
// counts them, and process(n) handles item number n (from 0). The caller hands over an item with
// add() and may reuse its storage once waitFor() has seen it done. Without a thread (not asked
// for, or none could start) add() processes the item on the caller. A failure of process() is
// kept and thrown by waitFor() and every add() after it; the items after it are not processed.
class PipelineStage {
  public:
    PipelineStage(std::function<void(std::size_t)> process, bool threaded);
    // Stops after the item in hand; the items not begun are dropped.
    ~PipelineStage();
    PipelineStage(const PipelineStage&) = delete;
    PipelineStage& operator=(const PipelineStage&) = delete;

    void add();
    // Waits until the first `count` items are processed; rethrows the stage's failure.
    void waitFor(std::size_t count);
    std::size_t added() const { return added_; }
    bool threaded() const { return thread_.joinable(); }

  private:
    void work();

    std::function<void(std::size_t)> process_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t added_ = 0;  // written by the caller only
    std::size_t done_ = 0;
    std::exception_ptr failure_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace vel::engine
