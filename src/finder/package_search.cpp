#include "finder/package_search.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "engine/threads.h"
#include "finder/folder_reader.h"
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
            try {
                threads_.push_back(engine::startThread([this] { readLoop(); }));
            } catch (const std::system_error&) {
                break;  // the readers there are share the files; with none, add() reads each
            }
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
        if (threads_.empty()) {
            checkQueuedHere(lock);
            deliverReady(lock);
            return;
        }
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

    // Without a reader thread the walker checks each file itself, in order.
    void checkQueuedHere(std::unique_lock<std::mutex>& lock) {
        while (!queue_.empty()) {
            checkNext(lock);
        }
    }

    // Takes the next queued file and checks it without the lock.
    void checkNext(std::unique_lock<std::mutex>& lock) {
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
            checkNext(lock);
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
    const bool followLinks = options.followLinks;
    return searchPackages(options, observer, [&criteria, exact, followLinks](const fs::path& path) {
        return CheckPackageMetadata(path, criteria, exact, followLinks);
    });
}

SearchOutcome searchPackages(const SearchOptions& options, SearchObserver& observer,
                             const FileCheck& check) {
    SearchProgress progress;
    std::unordered_set<platform::FileIdentity, IdentityHash> walked;
    struct Pending {
        fs::path path;
        // What the parent's listing showed; none for the location the user named.
        std::optional<platform::FileIdentity> identity;
    };
    // Folders still to walk, the next on top; its depth is the tree's, held on the heap.
    std::vector<Pending> folders{{options.location, std::nullopt}};
    OrderedChecks checks(check, options.readers, observer, progress);
    const auto countUnreadable = [&] {
        // Reported with the next file; a walk of only bad folders reports at its end.
        ++progress.unreadable;
    };
    bool cancelled = false;
    std::vector<Pending> subfolders;
    FolderEntry entry;
    while (!folders.empty() && !cancelled) {
        if (observer.cancelled()) {
            cancelled = true;
            break;
        }
        const Pending folder = std::move(folders.back());
        folders.pop_back();
        FolderReader reader;
        switch (reader.open(folder.path, folder.identity, options.followLinks)) {
            case FolderReader::Opened::Listed:
                break;
            case FolderReader::Opened::SystemFileSystem:
                // The kernel's own trees hold no packages; not walking them is no failure.
                continue;
            case FolderReader::Opened::Failed:
            case FolderReader::Opened::Changed:
                // Gone, unreadable, or no longer the folder that was listed (a link or another
                // folder put in its place would lead out of the location).
                countUnreadable();
                continue;
        }
        if (!walked.insert(reader.identity()).second) {
            continue;
        }
        subfolders.clear();
        while (reader.next(entry)) {
            fs::path path = folder.path / fs::path(entry.name);
            const bool packageName = hasPackageExtension(path);
            switch (entry.type) {
                case EntryType::Folder:
                    if (options.recurse) {
                        subfolders.push_back({std::move(path), entry.identity});
                    }
                    continue;
                case EntryType::File:
                    break;
                case EntryType::Link:     // not followed
                case EntryType::Missing:  // a broken link or a link loop
                case EntryType::Other:    // a pipe or device would block or never end
                    if (packageName) {
                        countUnreadable();
                    }
                    continue;
            }
            if (!packageName) {
                continue;
            }
            if (observer.cancelled()) {
                cancelled = true;
                break;
            }
            checks.add(std::move(path));
        }
        checks.flush();
        if (reader.failed()) {
            // The folder went away or failed while being listed.
            countUnreadable();
        }
        folders.insert(folders.end(), std::make_move_iterator(subfolders.rbegin()),
                       std::make_move_iterator(subfolders.rend()));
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
