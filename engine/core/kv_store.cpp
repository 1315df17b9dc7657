/*
 * Keeps integers by key in memory and saves changes in the background of play. set_int changes the
 * value at once and notes the key; save() gathers the noted keys and submits them to kv_writer,
 * which merges them into its pending batch and passes that to the backend, on its own thread or on
 * the caller's. A failed batch goes back to pending and is retried after a growing wait. The
 * writer's mutex guards its own state only; the store's maps have no lock, so they belong to one
 * thread.
 */
#include "engine/core/kv_store.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <mutex>
#include <thread>

namespace wj {

// A key in never_lower keeps the greater value: stored 50 stays 50 against a change to 30 and
// becomes 70 against 70. Other keys take the change, and a key not stored yet is added as it is.
void merge_changes(kv_values& stored, const kv_values& changes, const kv_merge_rules& rules) {
    for (const auto& [key, value] : changes) {
        auto it = stored.find(key);
        if (it == stored.end()) {
            stored.emplace(key, value);
        } else if (rules.never_lower.count(key) == 0 || value > it->second) {
            it->second = value;
        }
    }
}

/// Puts handed-over changes on disk, one write at a time, and keeps what a failed write could
/// not store for the next try. Nothing here touches the world or the trace: whether and when
/// the disk answers must not change what the game does.
class kv_writer {
public:
    kv_writer(kv_backend& backend, const kv_merge_rules& rules, kv_access access, kv_writer_mode mode)
        : backend_(backend), rules_(rules), access_(access), mode_(mode) {
        // A read-only store needs no thread, since submit() drops what it is given and nothing is
        // ever pending.
        if (mode_ == kv_writer_mode::own_thread && access_ != kv_access::read_only) {
            thread_ = std::thread([this] { run(); });
        }
    }

    ~kv_writer() {
        if (thread_.joinable()) {
            {
                // Set under the lock so that the thread cannot test its condition, miss this
                // change and then sleep through the notification.
                std::lock_guard lock(mutex_);
                stop_ = true;
            }
            wake_.notify_all();
            thread_.join();
        } else if (untried_) {
            flush();
        }
        if (!pending_.empty()) {
            std::fprintf(stderr, "key-value store: %zu changed record(s) of this session could not be kept\n",
                         pending_.size());
        }
    }

    void submit(const kv_values& changes) {
        if (access_ == kv_access::read_only) {
            return;
        }
        std::unique_lock lock(mutex_);
        merge_changes(pending_, changes, rules_);
        untried_ = true;
        if (mode_ == kv_writer_mode::calling_thread) {
            // While writes are failing, new changes just join the pending batch and poll() retries
            // when the wait is over; otherwise each frame that saves would stall on a store that
            // does not answer.
            if (failures_ == 0 || clock::now() >= next_try_) {
                write_pending(lock);
            }
            return;
        }
        lock.unlock();
        wake_.notify_all();
    }

    void poll() {
        if (mode_ != kv_writer_mode::calling_thread) {
            return;
        }
        std::unique_lock lock(mutex_);
        if (!pending_.empty() && clock::now() >= next_try_) {
            write_pending(lock);
        }
    }

    // Makes one try without regard to the retry wait, and returns after it whether or not it
    // succeeded.
    void flush() {
        std::unique_lock lock(mutex_);
        if (!thread_.joinable()) {
            if (!pending_.empty()) {
                write_pending(lock);
            }
            return;
        }
        // Each caller waits for its own number. If callers hold 1 and 2 and the thread reads 2
        // before it writes, finishing sets flush_done_ to 2 and releases both.
        const std::uint64_t ticket = ++flush_asked_;
        wake_.notify_all();
        flushed_.wait(lock, [&] { return flush_done_ >= ticket; });
    }

private:
    using clock = std::chrono::steady_clock;

    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            auto ready = [&] { return stop_ || flush_asked_ > flush_done_ || (!pending_.empty() && failures_ == 0); };
            // After a failure, pending changes alone must not wake the thread, or it would retry
            // without pause; it sleeps until next_try_ unless a flush or a stop comes first.
            if (!pending_.empty() && failures_ > 0) {
                wake_.wait_until(lock, next_try_, ready);
            } else {
                wake_.wait(lock, ready);
            }
            // Read before the write, which lets go of the lock: a flush asked for meanwhile gets a
            // higher number and so another round, as its changes may not be in this batch.
            const std::uint64_t ticket = flush_asked_;
            // Quitting tries once more only for changes no write has tried yet: a flush just
            // before has already had its try, and a second one would only hold the quit longer.
            const bool forced = (stop_ && untried_) || ticket > flush_done_;
            const bool due = stop_ ? untried_ : (forced || failures_ == 0 || clock::now() >= next_try_);
            if (!pending_.empty() && due) {
                write_pending(lock);
            }
            if (forced) {
                flush_done_ = std::max(flush_done_, ticket);
                flushed_.notify_all();
            }
            if (stop_) {
                return;
            }
        }
    }

    // Called with the lock held; writes without it, so the game can hand over more meanwhile.
    void write_pending(std::unique_lock<std::mutex>& lock) {
        kv_values batch;
        batch.swap(pending_);
        // Cleared while the lock is still held; a submit() during the save sets it again, which
        // marks those newer changes as untried.
        untried_ = false;
        lock.unlock();
        std::string failure;
        try {
            backend_.save(batch, rules_);
        } catch (const std::exception& e) {
            failure = e.what();
        }
        lock.lock();
        if (failure.empty()) {
            if (failures_ > 0) {
                std::fprintf(stderr, "key-value store: records are saved again\n");
            }
            failures_ = 0;
            return;
        }
        // Newer changes win over the ones that failed; nothing is dropped.
        merge_changes(batch, pending_, rules_);
        // The newer changes were laid over the failed batch, so the merged map is the one to keep.
        // For a never_lower key the greater still wins: failed 9 and newer 4 leave 9.
        pending_.swap(batch);
        // A store already known to be out of reach was announced once at start; a store that
        // stops taking writes says so once, when it starts failing.
        if (failures_ == 0 && access_ == kv_access::writable) {
            std::fprintf(stderr, "key-value store: save failed: %s; records are kept in memory and saved later\n",
                         failure.c_str());
        }
        ++failures_;
        // The wait doubles with each failure in a row and stops growing at the sixth: 1, 2, 4, 8,
        // 16, then 32 seconds.
        const int shift = std::min(failures_ - 1, 5);
        next_try_ = clock::now() + std::chrono::seconds(1 << shift);
    }

    kv_backend& backend_;
    const kv_merge_rules& rules_;
    const kv_access access_;
    const kv_writer_mode mode_;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable flushed_;
    kv_values pending_;
    int failures_ = 0;
    clock::time_point next_try_{};
    std::uint64_t flush_asked_ = 0;
    std::uint64_t flush_done_ = 0;
    bool stop_ = false;
    bool untried_ = false;
    std::thread thread_;
};

kv_store::kv_store(std::unique_ptr<kv_backend> backend, kv_merge_rules rules, kv_writer_mode mode)
    : backend_(std::move(backend)), rules_(std::move(rules)) {
    kv_loaded loaded = backend_->load();
    values_ = std::move(loaded.values);
    access_ = loaded.access;
    writes_on_caller_ = mode == kv_writer_mode::calling_thread;
    // The writer keeps references to the backend and the rules, so both must outlive it: its
    // destructor may still save.
    writer_ = std::make_unique<kv_writer>(*backend_, rules_, access_, mode);
}

kv_store::~kv_store() = default;

int kv_store::get_int(std::string_view key, int fallback) const {
    auto it = values_.find(key);
    return it == values_.end() ? fallback : it->second;
}

void kv_store::set_int(std::string_view key, int value, double now) {
    auto it = values_.find(key);
    if (it == values_.end()) {
        it = values_.emplace(std::string(key), value).first;
    } else {
        it->second = value;
    }
    // The time is noted for the first change only, so a key written every frame cannot keep
    // putting the save off.
    if (changed_.empty()) {
        first_unsaved_write_ = now;
    }
    changed_.insert(it->first);
}

// Takes stored values into memory without losing local ones: a never_lower key gets the greater of
// the two, and another key keeps its local value if it changed since the last save().
void kv_store::take_in(const kv_values& stored) {
    for (const auto& [key, value] : stored) {
        auto it = values_.find(key);
        if (it == values_.end()) {
            values_.emplace(key, value);
        } else if (rules_.never_lower.count(key) > 0) {
            it->second = std::max(it->second, value);
        } else if (changed_.count(key) == 0) {
            it->second = value;
        }
    }
}

void kv_store::save() {
    if (!changed_.empty()) {
        kv_values changes;
        for (const auto& key : changed_) {
            changes.emplace(key, values_.find(key)->second);
        }
        changed_.clear();
        writer_->submit(changes);
    }
    // Called even when nothing had changed; with a writer thread, the write may not have happened
    // yet.
    if (on_save_) {
        on_save_();
    }
}

void kv_store::tick_work(double real_now) {
    // The small allowance lets a second summed from frame steps, such as 0.99999995, count as
    // whole. real_now must come from the same clock as the time given to set_int.
    if (!changed_.empty() && real_now - first_unsaved_write_ >= 1.0 - 1e-7) {
        save();
    }
    writer_->poll();
}

// Covers what save() has handed over; call save() first to include later changes.
void kv_store::flush() {
    writer_->flush();
}

} // namespace wj
