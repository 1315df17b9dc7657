// platform/kv_store.hpp on the current world's store; each write also goes to the trace.

#include "engine/core/kv_store.hpp"
#include "engine/core/trace.hpp"
#include "engine/core/world.hpp"
#include "game/platform/kv_store.hpp"

#include <string_view>

namespace wj {

int store_get_int(std::string_view key, int fallback) {
    kv_store* s = world::current().store();
    return s ? s->get_int(key, fallback) : fallback;
}
void store_set_int(std::string_view key, int value) {
    world& w = world::current();
    if (w.trace()) {
        w.trace_event("store").field("key", key).field("value", value);
    }
    if (w.store()) {
        w.store()->set_int(key, value, w.real_time());
    }
}
void store_save() {
    if (kv_store* s = world::current().store()) {
        s->save();
    }
}

} // namespace wj
