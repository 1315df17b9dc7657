/*
 * Checks a key-value store through a backend whose writes can be held, failed and looked into. The
 * tests move that backend into the store but keep a reference to it, so they steer the gate while
 * the store owns it; the reference is good only while the store lives. Some tests compare what
 * landed in the file, others what the backend merged in memory, and the last compares world traces
 * across disks that behave differently. A gate that was shut must be opened before flush(), which
 * cannot finish while a write is held.
 */
#include "engine/core/world.hpp"
#include "tests/engine/store/store_files.hpp"
#include "tests/support/test_world.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace wj::testing {
namespace {

using KvStore = StoreFile;

/// A backend whose writes wait at a gate the test opens, and can be told to fail; it writes
/// through to `inner` when there is one.
class gated_backend : public kv_backend {
public:
    explicit gated_backend(std::unique_ptr<kv_backend> inner = {}) : inner_(std::move(inner)) {}

    kv_loaded load() override { return inner_ ? inner_->load() : kv_loaded{}; }
    // Records the write before waiting at the gate, so a test can see a write that is still held.
    // The wait releases the mutex, which lets set_open() and the readers in meanwhile. A failing
    // write throws before either copy is touched, so neither `inner_` nor `saved_` keeps part of
    // it.
    void save(const kv_values& changes, const kv_merge_rules& rules) override {
        std::unique_lock lock(mutex_);
        ++entered_;
        writer_ = std::this_thread::get_id();
        changed_.notify_all();
        // The predicate matters: notify_all() also wakes this wait for other reasons, and only an
        // open gate may let the write through.
        changed_.wait(lock, [&] { return open_; });
        // Read after the gate, so a set_fail() made while the write is held still decides how it
        // ends.
        if (fail_) {
            throw std::runtime_error("the disk went away");
        }
        if (inner_) {
            inner_->save(changes, rules);
        }
        // Merged rather than assigned: each save brings only changes, and `saved_` has to hold the
        // sum of them.
        merge_changes(saved_, changes, rules);
    }

    void set_open(bool open) {
        std::lock_guard lock(mutex_);
        open_ = open;
        changed_.notify_all();
    }
    void set_fail(bool fail) {
        std::lock_guard lock(mutex_);
        fail_ = fail;
    }
    /// Waits until a write has begun; false if none begins within a generous while (a writer
    /// that never runs must fail the test, not hang it).
    bool wait_for_write() {
        std::unique_lock lock(mutex_);
        // `entered_` is never reset, so this waits for the first write only; once one has begun,
        // later calls return true at once.
        return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return entered_ > 0; });
    }
    // Before any write this is a default id, which equals that of no running thread.
    std::thread::id writer() {
        std::lock_guard lock(mutex_);
        return writer_;
    }
    kv_values saved() {
        std::lock_guard lock(mutex_);
        return saved_;
    }

private:
    std::unique_ptr<kv_backend> inner_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = true;
    bool fail_ = false;
    int entered_ = 0;
    std::thread::id writer_;
    kv_values saved_;
};

TEST_F(KvStore, WritesReachTheDiskOffTheMainThread) {
    auto gate = std::make_unique<gated_backend>(open());
    gated_backend& g = *gate;
    // Shut before the store exists, so that the first write cannot slip through ahead of the
    // checks.
    g.set_open(false);
    kv_store store(std::move(gate), {}, kv_writer_mode::own_thread);
    store.set_int("highscore", 31);
    store.save();
    // save() handed the write over and came back while the disk is still held shut.
    ASSERT_TRUE(g.wait_for_write());
    EXPECT_NE(g.writer(), std::this_thread::get_id());
    // The store counts as clean once the write is handed over, even though the file is still
    // empty.
    EXPECT_FALSE(store.dirty());
    EXPECT_TRUE(stored_ints(path()).empty());
    // Changed while the first write is held: both values must be in the file after flush().
    store.set_int("last", 31);
    store.save();
    g.set_open(true);
    store.flush();
    EXPECT_EQ(stored_ints(path()), (kv_values{{"highscore", 31}, {"last", 31}}));
}

// There is no flush() here: the file must be complete when save() returns. The gate stays open,
// since a shut one would block the only thread that could open it.
TEST_F(KvStore, WithoutThreadsTheWriteIsDoneAtTheSave) {
    auto gate = std::make_unique<gated_backend>(open());
    gated_backend& g = *gate;
    kv_store store(std::move(gate), {}, kv_writer_mode::calling_thread);
    store.set_int("highscore", 31);
    store.save();
    EXPECT_EQ(g.writer(), std::this_thread::get_id());
    EXPECT_EQ(stored_ints(path()), (kv_values{{"highscore", 31}}));
}

// The first batch {highscore 40, last 40} fails, then `last` becomes 3. The end result needs 40
// from the failed batch, which must therefore be kept, and 3 from the newer one, though it is
// smaller: `last` has no best-value rule.
TEST_F(KvStore, FailedWriteIsTriedAgainWithTheNewerValuesWinning) {
    for (const auto mode : {kv_writer_mode::own_thread, kv_writer_mode::calling_thread}) {
        SCOPED_TRACE(mode == kv_writer_mode::own_thread ? "own thread" : "calling thread");
        auto gate = std::make_unique<gated_backend>();
        gated_backend& g = *gate;
        g.set_fail(true);
        kv_store store(std::move(gate), {{"highscore"}}, mode);
        store.set_int("highscore", 40);
        store.set_int("last", 40);
        store.save();
        store.flush();
        EXPECT_TRUE(g.saved().empty());
        store.set_int("last", 3);
        store.save();
        // With its own thread the second write may run before or after this line; flush() must end
        // in the same values either way.
        g.set_fail(false);
        store.flush();
        EXPECT_EQ(g.saved(), (kv_values{{"highscore", 40}, {"last", 3}}));
    }
}

// Skips the 7 characters of `"time":` and reads the number after them. A line without a time gives
// -1, which fails the lower bound on the wait.
double time_of(const std::string& line) {
    const auto at = line.find("\"time\":");
    return at == std::string::npos ? -1.0 : std::strtod(line.c_str() + at + 7, nullptr);
}

// The trace says when a save was asked for, a second after the first unsaved write on the step
// clock; how the disk answers, and when, never shows in it.
TEST(KvStoreTakeIn, OthersRecordsComeInButNeverLowerABestOrUndoAnUnsavedChange) {
    auto backend = std::make_unique<memory_kv_backend>();
    backend->saved = {{"highscore", 9}, {"last", 4}, {"muted", 0}};
    kv_store store(std::move(backend), {{"highscore"}}, kv_writer_mode::calling_thread);
    store.set_int("muted", 1);
    // What another copy of the game saved meanwhile.
    store.take_in({{"highscore", 3}, {"last", 17}, {"muted", 0}, {"isParseCalledNew", 1}});
    EXPECT_EQ(store.get_int("highscore", 0), 9);
    EXPECT_EQ(store.get_int("last", 0), 17);
    EXPECT_EQ(store.get_int("muted", 0), 1);
    EXPECT_EQ(store.get_int("isParseCalledNew", 0), 1);
    // Still dirty because of `muted`, whose change has not been saved.
    EXPECT_TRUE(store.dirty());
    store.take_in({{"highscore", 12}});
    EXPECT_EQ(store.get_int("highscore", 0), 12);
    store.save();
    EXPECT_EQ(static_cast<memory_kv_backend&>(store.backend()).saved.at("muted"), 1);
    // Taken in, not changed: the save leaves it to whoever wrote it.
    EXPECT_EQ(static_cast<memory_kv_backend&>(store.backend()).saved.at("last"), 4);
}

TEST(KvStoreTrace, SavesAreTracedTheSameWhateverTheDiskDoes) {
    struct disk {
        const char* name;
        kv_writer_mode mode;
        bool held_shut;
        bool failing;
    };
    const disk disks[] = {
        {"written on the main thread", kv_writer_mode::calling_thread, false, false},
        {"written by the writer", kv_writer_mode::own_thread, false, false},
        {"held shut", kv_writer_mode::own_thread, true, false},
        {"failing", kv_writer_mode::own_thread, false, true},
        {"failing, no threads", kv_writer_mode::calling_thread, false, true},
    };
    const float dt = 1.0f / 60.0f;
    std::vector<std::string> first_trace;
    for (const auto& d : disks) {
        SCOPED_TRACE(d.name);
        test_world tw;
        auto gate = std::make_unique<gated_backend>();
        gated_backend& g = *gate;
        g.set_open(!d.held_shut);
        g.set_fail(d.failing);
        {
            kv_store store(std::move(gate), {}, d.mode);
            tw.w().set_store(&store);
            std::vector<double> writes;
            // Each round writes twice, 20 steps apart, yet expects one save about 60 steps after
            // the first write. The 200 steps that follow leave room for it before the next round
            // or the end.
            for (const int steps : {10, 200}) {
                tw.step(steps, dt);
                writes.push_back(tw.w().real_time());
                store.set_int("last", steps, tw.w().real_time());
                // A second write before the save does not move it.
                tw.step(20, dt);
                store.set_int("highscore", steps, tw.w().real_time());
            }
            tw.step(200, dt);
            const auto saves = tw.trace_events("save");
            ASSERT_EQ(saves.size(), writes.size());
            for (std::size_t i = 0; i < saves.size(); ++i) {
                const double waited = time_of(saves[i]) - writes[i];
                EXPECT_GE(waited, 1.0 - 1e-6) << saves[i];
                // The save falls on the first step at or past one second, so it is less than one
                // step late.
                EXPECT_LT(waited, 1.0 + dt) << saves[i];
            }
            EXPECT_TRUE(tw.trace_events("log").empty());
            // The world outlives the store, so it must let go of the pointer before this block
            // ends.
            tw.w().set_store(nullptr);
            g.set_open(true);
            store.flush();
            if (!d.failing) {
                EXPECT_EQ(g.saved(), (kv_values{{"last", 200}, {"highscore", 200}}));
            }
        }
        if (first_trace.empty()) {
            first_trace = tw.trace_lines();
        } else {
            EXPECT_EQ(tw.trace_lines(), first_trace);
        }
    }
}

} // namespace
} // namespace wj::testing
