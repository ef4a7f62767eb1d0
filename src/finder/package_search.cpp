#include "finder/package_search.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_set>

#include "platform/file_identity.h"

namespace vel::finder {

namespace fs = std::filesystem;

namespace {

// Checks files on reader threads and hands the results back in the order the files were given,
// holding at most a window of them at once.
class OrderedChecks {
  public:
    OrderedChecks(const FileCheck& check, int readers, SearchObserver& observer,
                  SearchProgress& progress)
        : check_(check), observer_(observer), progress_(progress), slots_(kWindow) {
        const int count = std::clamp(readers, 1, 64);
        for (int i = 0; i < count; ++i) {
            threads_.emplace_back([this] { readLoop(); });
        }
    }

    ~OrderedChecks() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            queue_.clear();
        }
        wake_.notify_all();
        for (std::thread& thread : threads_) {
            thread.join();
        }
    }

    // Queues a file, first reporting what is ready and waiting while the window is full.
    void add(fs::path path) {
        std::unique_lock lock(mutex_);
        deliverReady(lock);
        while (next_ - delivered_ >= kWindow) {
            waitForReaders(lock);
            deliverReady(lock);
        }
        Slot& slot = slots_[next_ % kWindow];
        slot.path = std::move(path);
        slot.result.reset();
        queue_.push_back(next_++);
        ++inFlight_;
        ++progress_.found;
        // Readers are woken for a few files at a time, not one by one.
        const bool wake = idleReaders_ > 0 && queue_.size() >= kWakeReadersAt;
        lock.unlock();
        if (wake) {
            wake_.notify_all();
        }
    }

    // Sets idle readers to work on whatever is queued; the walker calls it before it may block.
    void flush() {
        std::lock_guard lock(mutex_);
        wakeIdleReaders();
    }

    // Waits for every queued file and reports it.
    void finish() {
        std::unique_lock lock(mutex_);
        while (delivered_ < next_) {
            waitForReaders(lock);
            deliverReady(lock);
        }
    }

    // Drops the files no reader has started, waits for the rest and reports the results up to
    // the first dropped file.
    void cancel() {
        std::unique_lock lock(mutex_);
        const std::uint64_t cut = queue_.empty() ? next_ : queue_.front();
        inFlight_ -= queue_.size();
        queue_.clear();
        while (inFlight_ > 0) {
            waitForReaders(lock);
        }
        deliverReady(lock, cut);
    }

  private:
    static constexpr std::uint64_t kWindow = 512;
    // The walker sleeps until this many files are done (or none is left), not for each file.
    static constexpr std::uint64_t kWakeBatch = 64;
    static constexpr std::size_t kWakeReadersAt = 4;

    struct Slot {
        fs::path path;
        std::optional<CheckResult> result;
    };

    void wakeIdleReaders() {
        if (idleReaders_ > 0 && !queue_.empty()) {
            wake_.notify_all();
        }
    }

    void waitForReaders(std::unique_lock<std::mutex>& lock) {
        wakeIdleReaders();
        doneSinceWait_ = 0;
        walkerWaiting_ = true;
        done_.wait(lock, [&] { return doneSinceWait_ >= kWakeBatch || inFlight_ == 0; });
        walkerWaiting_ = false;
    }

    void readLoop() {
        std::unique_lock lock(mutex_);
        for (;;) {
            while (!stopping_ && queue_.empty()) {
                ++idleReaders_;
                wake_.wait(lock);
                --idleReaders_;
            }
            if (stopping_) {
                return;
            }
            const std::uint64_t index = queue_.front();
            queue_.pop_front();
            const fs::path path = slots_[index % kWindow].path;
            lock.unlock();
            CheckResult result;
            try {
                result = check_(path);
            } catch (...) {
                result = CheckResult::Unreadable;
            }
            lock.lock();
            slots_[index % kWindow].result = result;
            --inFlight_;
            ++doneSinceWait_;
            if (walkerWaiting_ && (doneSinceWait_ >= kWakeBatch || inFlight_ == 0)) {
                done_.notify_one();
            }
        }
    }

    // Reports finished files in order; the observer runs without the lock.
    void deliverReady(std::unique_lock<std::mutex>& lock, std::uint64_t limit = UINT64_MAX) {
        while (delivered_ < next_ && delivered_ < limit) {
            Slot& slot = slots_[delivered_ % kWindow];
            if (!slot.result) {
                return;
            }
            const CheckResult result = *slot.result;
            fs::path path = std::move(slot.path);
            ++delivered_;
            ++progress_.checked;
            if (result == CheckResult::Match) {
                ++progress_.matched;
            } else if (result == CheckResult::NotPackage || result == CheckResult::Unreadable) {
                ++progress_.unreadable;
            }
            const SearchProgress snapshot = progress_;
            lock.unlock();
            if (result == CheckResult::Match) {
                observer_.matched(path);
            }
            observer_.progress(snapshot);
            lock.lock();
        }
    }

    const FileCheck& check_;
    SearchObserver& observer_;
    SearchProgress& progress_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::vector<Slot> slots_;
    std::deque<std::uint64_t> queue_;
    std::uint64_t next_ = 0;
    std::uint64_t delivered_ = 0;
    std::uint64_t inFlight_ = 0;  // queued or being read
    std::uint64_t doneSinceWait_ = 0;
    int idleReaders_ = 0;
    bool walkerWaiting_ = false;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

struct IdentityHash {
    std::size_t operator()(const platform::FileIdentity& id) const {
        return std::hash<std::uint64_t>()(id.file * 0x9E3779B97F4A7C15ull ^ id.device);
    }
};

}  // namespace

SearchOutcome searchPackages(const SearchOptions& options, SearchObserver& observer) {
    const std::vector<Criterion> criteria = options.criteria;
    const bool exact = options.exact;
    return searchPackages(options, observer, [&criteria, exact](const fs::path& path) {
        return CheckPackageMetadata(path, criteria, exact);
    });
}

SearchOutcome searchPackages(const SearchOptions& options, SearchObserver& observer,
                             const FileCheck& check) {
    SearchProgress progress;
    std::unordered_set<platform::FileIdentity, IdentityHash> walked;
    // Folders still to walk, the next on top; its depth is the tree's, held on the heap.
    std::vector<fs::path> folders{options.location};
    OrderedChecks checks(check, options.readers, observer, progress);
    const auto countUnreadable = [&] {
        // Reported with the next file; a walk of only bad folders reports at its end.
        ++progress.unreadable;
    };
    bool cancelled = false;
    std::vector<fs::path> subfolders;
    while (!folders.empty() && !cancelled) {
        if (observer.cancelled()) {
            cancelled = true;
            break;
        }
        const fs::path folder = std::move(folders.back());
        folders.pop_back();
        const auto identity = platform::fileIdentity(folder);
        if (!identity) {
            countUnreadable();
            continue;
        }
        if (!walked.insert(*identity).second) {
            continue;
        }
        std::error_code error;
        fs::directory_iterator it(folder, error);
        if (error) {
            countUnreadable();
            continue;
        }
        subfolders.clear();
        for (; it != fs::directory_iterator(); it.increment(error)) {
            const fs::directory_entry& entry = *it;
            const bool packageName = hasPackageExtension(entry.path());
            // The type read with the folder's listing spares a stat per file; only links are
            // followed to what they name.
            std::error_code typeError;
            fs::file_type type = fs::file_type::unknown;
            if (entry.is_symlink(typeError)) {
                type = fs::status(entry.path(), typeError).type();
            } else if (!typeError) {
                type = entry.is_directory(typeError)      ? fs::file_type::directory
                       : entry.is_regular_file(typeError) ? fs::file_type::regular
                                                          : fs::file_type::unknown;
            }
            if (typeError || type == fs::file_type::not_found) {
                // A broken link or a link loop.
                if (packageName) {
                    countUnreadable();
                }
                continue;
            }
            if (type == fs::file_type::directory) {
                if (options.recurse) {
                    subfolders.push_back(entry.path());
                }
                continue;
            }
            if (!packageName) {
                continue;
            }
            if (type != fs::file_type::regular) {
                // A pipe or device would block or never end.
                countUnreadable();
                continue;
            }
            if (observer.cancelled()) {
                cancelled = true;
                break;
            }
            checks.add(entry.path());
        }
        checks.flush();
        if (error) {
            // The folder went away or failed while being listed.
            countUnreadable();
        }
        folders.insert(folders.end(), subfolders.rbegin(), subfolders.rend());
    }
    if (cancelled) {
        checks.cancel();
    } else {
        checks.finish();
    }
    observer.progress(progress);
    return cancelled ? SearchOutcome::Cancelled : SearchOutcome::Finished;
}

}  // namespace vel::finder
