// Every component kind the scene files may name, with its field table.

#include "platform/components.hpp"

namespace wj {

void register_game_components(component_registry& registry) {
    (void)registry;
}

} // namespace wj
