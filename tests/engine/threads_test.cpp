/*
 * Tests that the worker pool, the ordered pipeline stage and the threaded deflate, encode and
 * decode jobs give the same results when some or all of their threads fail to start. Each test
 * runs once for each entry of kFailures. A ThreadStartsFail guard is set up inside the loop body,
 * so the injected failure is switched off before the next entry. The pool test checks task results
 * and the thread count, the stage test checks item order and that the first failure is passed on,
 * and the jobs test compares output bytes across the three settings.
 */
#include "engine/threads.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/base64_block.h"
#include "engine/chunked_deflate.h"
#include "engine/encoding_pipeline.h"
#include "engine/file_io.h"
#include "engine/log_sink.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace vel::engine {
namespace {

// Makes every thread start from the `n`th on fail while it lives, as a system out of threads
// would.
class ThreadStartsFail {
  public:
    // Arms the injected failure through setThreadStartsFailingFrom for as long as the object
    // lives. The destructor passes nullopt to disarm it, so an ASSERT that leaves the test early
    // still restores normal thread starts.
    explicit ThreadStartsFail(std::optional<unsigned> n) { setThreadStartsFailingFrom(n); }
    ~ThreadStartsFail() { setThreadStartsFailingFrom(std::nullopt); }
    // Copying is deleted so that a second object cannot disarm the failure early when it is
    // destroyed.
    ThreadStartsFail(const ThreadStartsFail&) = delete;
    ThreadStartsFail& operator=(const ThreadStartsFail&) = delete;
};

// No start fails, the first fails (the job runs on its caller), the second fails (one thread).
const std::optional<unsigned> kFailures[] = {std::nullopt, 1u, 2u};

// Builds the SCOPED_TRACE label; for example, 2 gives "thread starts fail from the 2th".
std::string describe(std::optional<unsigned> n) {
    return n ? "thread starts fail from the " + std::to_string(*n) + "th" : "every thread starts";
}

TEST(WorkerPool, EveryTaskRunsOnceWhateverThreadsStart) {
    for (const auto failFrom : kFailures) {
        SCOPED_TRACE(describe(failFrom));
        // Declared inside the loop, so each failure setting is disarmed at the end of its own
        // pass.
        const ThreadStartsFail failing(failFrom);
        std::atomic<int> runs{0};
        std::vector<std::future<int>> results;
        {
            // The pool lives only inside this block, so it is destroyed before the run count is
            // checked.
            WorkerPool pool(4);
            for (int i = 0; i < 50; ++i) {
                results.push_back(pool.submit([i, &runs] {
                    ++runs;
                    return i * i;
                }));
            }
            for (int i = 0; i < 50; ++i) {
                EXPECT_EQ(results[i].get(), i * i);
            }
            // With failures from the nth start, n-1 threads start: from 2 the pool has one thread,
            // and from 1 it has none. Every future above must still have been fulfilled.
            EXPECT_EQ(pool.threads(), failFrom ? *failFrom - 1 : 4u);
        }
        // Each of the 50 tasks must have run exactly once, even when threads are missing.
        EXPECT_EQ(runs.load(), 50);
    }
    // A failing task gives its failure to its future alone.
    WorkerPool pool(2);
    // The explicit int return type lets a body that only throws be submitted as a future<int>.
    auto bad = pool.submit([]() -> int { throw std::runtime_error("task failed"); });
    auto good = pool.submit([] { return 7; });
    // The exception comes out of bad.get() alone, and the later task on the same pool still
    // completes.
    EXPECT_THROW(bad.get(), std::runtime_error);
    EXPECT_EQ(good.get(), 7);
}

TEST(PipelineStage, ItemsInOrderAndTheFirstFailureStopsIt) {
    for (const auto failFrom : kFailures) {
        SCOPED_TRACE(describe(failFrom));
        const ThreadStartsFail failing(failFrom);
        std::vector<std::size_t> seen;
        // true asks for a threaded stage; whether it gets one depends on the injected failure.
        PipelineStage stage([&](std::size_t n) { seen.push_back(n); }, true);
        // Only a failure on the very first start (failFrom 1) leaves the stage without a thread.
        EXPECT_EQ(stage.threaded(), !failFrom || *failFrom > 1);
        for (int i = 0; i < 100; ++i) {
            stage.add();
        }
        stage.waitFor(stage.added());
        ASSERT_EQ(seen.size(), 100u);
        for (std::size_t i = 0; i < seen.size(); ++i) {
            // Items are numbered 0 to 99 in the order they were added, and the callback must see
            // them in that order on any thread.
            EXPECT_EQ(seen[i], i);
        }
    }
    // Runs the failure path both on a threaded stage and on one that handles items on its caller.
    for (const bool threaded : {false, true}) {
        std::vector<std::size_t> seen;
        PipelineStage stage(
            [&](std::size_t n) {
                if (n == 3) {
                    throw std::runtime_error("item 3 failed");
                }
                seen.push_back(n);
            },
            threaded);
        // The failure of item 3 may surface from a later add() or from waitFor, so both calls sit
        // inside the try.
        try {
            for (int i = 0; i < 6; ++i) {
                stage.add();
            }
            stage.waitFor(stage.added());
            // Reached only if neither add() nor waitFor rethrew the item's exception.
            ADD_FAILURE() << "the failure was not passed on";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "item 3 failed");
        }
        EXPECT_THROW(stage.add(), std::runtime_error) << "nothing is taken after a failure";
        // Item 3 threw before recording itself, and items 4 and 5 never reach the callback.
        EXPECT_EQ(seen, (std::vector<std::size_t>{0, 1, 2}));
    }
}

// The threaded jobs give the same bytes whether their threads start or not.
TEST(ThreadedJobs, OutputIsTheSameWhenThreadsCannotStart) {
    test::TempDir dir;
    // 3 MiB of random bytes, which makes 12 chunks of 256 KiB for the deflate below.
    const std::string bytes = test::randomBytes(3 << 20, 21);
    const fs::path source = dir.write("source.bin", bytes);
    setWriteBehindFrom(64 * 1024);  // the decoder writes behind even on this block
    std::string firstDeflated;
    std::string firstBlock;
    for (const auto failFrom : kFailures) {
        SCOPED_TRACE(describe(failFrom));
        const ThreadStartsFail failing(failFrom);
        std::string deflated;
        std::size_t at = 0;
        deflateStream(
            [&](unsigned char* data, std::size_t size) {
                const std::size_t n = std::min(size, bytes.size() - at);
                std::copy_n(bytes.data() + at, n, data);
                at += n;
                return n;
            },
            [&](unsigned char* data, std::size_t size) {
                deflated.append(reinterpret_cast<char*>(data), size);
            },
            {6, 256 * 1024, 2, 0});
        // The first pass stores the reference stream, and the passes with fewer threads must
        // reproduce it byte for byte.
        if (firstDeflated.empty()) {
            firstDeflated = deflated;
        }
        EXPECT_EQ(deflated, firstDeflated) << "the chunked stream is the same on any thread";

        // A protected entry large enough for its cipher to work aside, and a plain block decoded
        // with its output written behind.
        NullLog log;
        const fs::path block = dir / "block";
        // true with "pw" gives the protected form; the round trip must restore the original bytes
        // under every failure setting.
        ASSERT_TRUE(EncodeFile(source, block, true, "pw", log).ok);
        ASSERT_TRUE(DecodeFile(block, dir / "back.bin", true, "pw", log).ok);
        EXPECT_EQ(test::readFile(dir / "back.bin"), bytes);
        ASSERT_TRUE(EncodeFile(source, dir / "plain", false, "", log).ok);
        ASSERT_TRUE(DecodeFile(dir / "plain", dir / "plain.bin", false, "", log).ok);
        EXPECT_EQ(test::readFile(dir / "plain.bin"), bytes);
    }
    // Restores the default write-behind setting after all three passes.
    setWriteBehindFrom(std::nullopt);
}

}  // namespace
}  // namespace vel::engine
