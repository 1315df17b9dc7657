// platform/audio.hpp on the current world: starting a sound effect.

#include "engine/core/world.hpp"
#include "platform/audio.hpp"

#include <string_view>

namespace wj {

void play_sound(std::string_view name, float volume) {
    world::current().play_sound(name, volume);
}

} // namespace wj
