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
            done_.wait(lock);
            deliverReady(lock);
        }
        Slot& slot = slots_[next_ % kWindow];
        slot.path = std::move(path);
        slot.result.reset();
        queue_.push_back(next_++);
        ++progress_.found;
        lock.unlock();
        wake_.notify_one();
    }

    // Waits for every queued file and reports it.
    void finish() {
        std::unique_lock lock(mutex_);
        while (delivered_ < next_) {
            done_.wait(lock, [&] { return slots_[delivered_ % kWindow].result.has_value(); });
            deliverReady(lock);
        }
    }

    // Drops the files no reader has started, waits for the rest and reports the results up to
    // the first dropped file.
    void cancel() {
        std::unique_lock lock(mutex_);
        const std::uint64_t cut = queue_.empty() ? next_ : queue_.front();
        queue_.clear();
        while (delivered_ < cut) {
            done_.wait(lock, [&] { return slots_[delivered_ % kWindow].result.has_value(); });
            deliverReady(lock, cut);
        }
    }

  private:
    static constexpr std::uint64_t kWindow = 512;

    struct Slot {
        fs::path path;
        std::optional<CheckResult> result;
    };

    void readLoop() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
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
            if (index == delivered_) {
                done_.notify_all();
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
            std::error_code statusError;
            const fs::file_status status = entry.status(statusError);
            const bool packageName = hasPackageExtension(entry.path());
            if (statusError) {
                // A broken link or a link loop.
                if (packageName) {
                    countUnreadable();
                }
                continue;
            }
            if (fs::is_directory(status)) {
                if (options.recurse) {
                    subfolders.push_back(entry.path());
                }
                continue;
            }
            if (!packageName) {
                continue;
            }
            if (!fs::is_regular_file(status)) {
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
