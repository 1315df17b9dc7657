#pragma once
// The key-value store behind platform/kv_store.hpp: integers in memory, written to a backend on
// save and by themselves at the latest a second after a write.

#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace wj {

/// Where the store's contents live between runs.
class kv_backend {
public:
    virtual ~kv_backend() = default;
    /// Everything stored; a backend that cannot read its file recovers as it documents.
    virtual std::map<std::string, int, std::less<>> load() = 0;
    /// Writes the whole contents atomically; throws std::runtime_error on failure.
    virtual void save(const std::map<std::string, int, std::less<>>& all) = 0;
};

/// Keeps nothing between runs (tests, and a fallback when no file can be opened).
class memory_kv_backend : public kv_backend {
public:
    std::map<std::string, int, std::less<>> load() override { return saved; }
    void save(const std::map<std::string, int, std::less<>>& all) override { saved = all; ++saves; }
    std::map<std::string, int, std::less<>> saved;
    int saves = 0;
};

class kv_store {
public:
    explicit kv_store(std::unique_ptr<kv_backend> backend);

    int get_int(std::string_view key, int fallback) const;
    void set_int(std::string_view key, int value);
    /// Writes everything to the backend now (a failure is logged; the values stay in memory).
    void save();
    /// Saves when a write is a second old or older on the real-time clock.
    void tick(double real_now);
    bool dirty() const { return dirty_; }
    kv_backend& backend() { return *backend_; }

private:
    std::unique_ptr<kv_backend> backend_;
    std::map<std::string, int, std::less<>> values_;
    bool dirty_ = false;
    double first_unsaved_write_ = 0.0;
};

} // namespace wj
