#include "engine/core/kv_store.hpp"

#include "engine/core/trace.hpp"
#include "engine/core/world.hpp"

#include <exception>

namespace wj {

kv_store::kv_store(std::unique_ptr<kv_backend> backend) : backend_(std::move(backend)) {
    values_ = backend_->load();
}

int kv_store::get_int(std::string_view key, int fallback) const {
    auto it = values_.find(key);
    return it == values_.end() ? fallback : it->second;
}

void kv_store::set_int(std::string_view key, int value) {
    auto it = values_.find(key);
    if (it == values_.end()) {
        values_.emplace(std::string(key), value);
    } else {
        it->second = value;
    }
    if (!dirty_) {
        dirty_ = true;
        world* w = world::current_or_null();
        first_unsaved_write_ = w ? w->real_time() : 0.0;
    }
}

void kv_store::save() {
    world* w = world::current_or_null();
    try {
        backend_->save(values_);
    } catch (const std::exception& e) {
        // The values stay in memory and dirty: the next save tries again.
        if (w) {
            w->log(std::string("key-value store: save failed: ") + e.what());
        }
        return;
    }
    dirty_ = false;
    if (w && w->trace()) {
        w->trace()->event("save");
    }
}

void kv_store::tick(double real_now) {
    if (dirty_ && real_now - first_unsaved_write_ >= 1.0 - 1e-7) {
        save();
        if (dirty_) {
            // Failed: wait another second before trying again.
            first_unsaved_write_ = real_now;
        }
    }
}

} // namespace wj
