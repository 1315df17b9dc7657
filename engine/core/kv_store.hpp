#pragma once
// The key-value store behind platform/kv_store.hpp: integers in memory, handed to a writer on
// save and by themselves at the latest a second after a write. The writer puts them on disk
// beside the main thread, so a save never stalls a frame.

#include "engine/core/thread_mode.hpp"

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>

namespace wj {

using kv_values = std::map<std::string, int, std::less<>>;
using kv_keys = std::set<std::string, std::less<>>;

/// What the game may do with the store it found at start.
enum class kv_access {
    /// Read whole; saves write to it.
    writable,
    /// Not to be written this session (a newer format, a file past the size limit): it is left
    /// exactly as it is, and saves keep nothing.
    read_only,
    /// Could not be opened or written now (locked by another process, a read-only medium, an
    /// unreadable file): saves keep trying, and write only what this session changed.
    retry,
};

struct kv_loaded {
    kv_values values;
    kv_access access = kv_access::writable;
};

/// How saved changes join what is stored. Saves write only the keys changed since the last save
/// and never delete one, so two copies of the game on one data directory keep each other's
/// records; a key in `never_lower` keeps the larger of the stored and the new value, so a best
/// never goes down whichever copy saves last.
struct kv_merge_rules {
    kv_keys never_lower;
};

/// Applies `changes` to `stored` by `rules`.
void merge_changes(kv_values& stored, const kv_values& changes, const kv_merge_rules& rules);

/// Where the store's contents live between runs.
class kv_backend {
public:
    virtual ~kv_backend() = default;
    /// Everything readable, and what saves may do with it.
    virtual kv_loaded load() = 0;
    /// Merges `changes` into what is stored, atomically; throws std::runtime_error when nothing
    /// was written. Called from the store's writer, one call at a time.
    virtual void save(const kv_values& changes, const kv_merge_rules& rules) = 0;
};

/// Keeps nothing between runs (tests).
class memory_kv_backend : public kv_backend {
public:
    kv_loaded load() override { return {saved, kv_access::writable}; }
    void save(const kv_values& changes, const kv_merge_rules& rules) override {
        merge_changes(saved, changes, rules);
        ++saves;
    }
    kv_values saved;
    int saves = 0;
};

/// Where the writes to the backend run.
enum class kv_writer_mode {
    /// A writer thread of the store's own; saves hand it a copy of the changes.
    own_thread,
    /// On the calling thread, at the save itself (a build without threads); failed writes are
    /// tried again from tick().
    calling_thread,
};

/// The mode this build supports: a browser build without threads writes on the main thread.
constexpr kv_writer_mode default_kv_writer_mode() {
    return build_has_threads ? kv_writer_mode::own_thread : kv_writer_mode::calling_thread;
}

class kv_writer;

class kv_store {
public:
    explicit kv_store(std::unique_ptr<kv_backend> backend, kv_merge_rules rules = {},
                      kv_writer_mode mode = default_kv_writer_mode());
    /// Waits for the writer to finish (see flush()).
    ~kv_store();
    kv_store(const kv_store&) = delete;
    kv_store& operator=(const kv_store&) = delete;

    int get_int(std::string_view key, int fallback) const;
    /// A write made at `now` on the step clock (its caller's real time); the autosave counts from
    /// the first unsaved one.
    void set_int(std::string_view key, int value, double now = 0.0);
    /// Hands every change since the last save to the writer and tells the save listener. What
    /// happens on the disk afterwards never shows: a failed write goes to stderr and is tried
    /// again later, with the changes kept.
    void save();
    /// Called at every save, the autosave too (the world traces `save` with it).
    void on_save(std::function<void()> listener) { on_save_ = std::move(listener); }
    /// Saves when a write is a second old or older on the step clock. Called every frame: with
    /// nothing unsaved and a writer of its own, there is nothing to look at.
    void tick(double real_now) {
        if (!changed_.empty() || writes_on_caller_) {
            tick_work(real_now);
        }
    }
    /// Waits until the writer has written everything handed to it, or has tried once more and
    /// failed (quitting: a store that cannot be written must not hold the game open).
    void flush();
    bool dirty() const { return !changed_.empty(); }
    /// Takes in what the backend holds now, saved there by another copy of the game: each key
    /// this session has not changed since its last save takes the stored value, and a key that
    /// never goes down keeps the larger of the two. Nothing is written or traced.
    void take_in(const kv_values& stored);
    kv_access access() const { return access_; }
    kv_backend& backend() { return *backend_; }

private:
    void tick_work(double real_now);

    std::unique_ptr<kv_backend> backend_;
    kv_merge_rules rules_;
    kv_access access_;
    kv_values values_;
    kv_keys changed_;
    double first_unsaved_write_ = 0.0;
    std::function<void()> on_save_;
    /// The writer writes on the caller's thread, so failed writes are tried again from tick().
    bool writes_on_caller_ = false;
    std::unique_ptr<kv_writer> writer_;
};

} // namespace wj
