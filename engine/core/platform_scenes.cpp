// platform/scenes.hpp on the current world: asking for a scene, and the one that is loaded.

#include "engine/core/world.hpp"
#include "game/platform/scenes.hpp"

#include <string>
#include <string_view>

namespace wj {

void load_scene(std::string_view name) {
    world::current().request_scene(std::string(name));
}
void load_scene(int build_index) {
    world::current().request_scene(build_index);
}
const std::string& active_scene_name() {
    return world::current().scene_name();
}

} // namespace wj
