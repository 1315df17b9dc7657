// platform/audio.hpp on the current world: starting a sound effect, and the kept sound choice.

#include "engine/core/player_controls.hpp"
#include "engine/core/trace.hpp"
#include "engine/core/world.hpp"
#include "game/platform/audio.hpp"
#include "game/platform/kv_store.hpp"

#include <string_view>

namespace wj {

void play_sound(std::string_view name, float volume) {
    world::current().play_sound(name, volume);
}

bool sound_muted() {
    return store_get_int(muted_key, 0) != 0;
}

void set_sound_muted(bool muted, std::string_view reason) {
    world& w = world::current();
    store_set_int(muted_key, muted ? 1 : 0);
    if (w.trace()) {
        w.trace_event("mute").field("reason", reason).field("state", muted ? "muted" : "sound");
    }
}

} // namespace wj
