// Every component kind the scene files may name, with its field table.

#include "platform/components.hpp"
#include "player/register.hpp"
#include "presentation/register.hpp"
#include "run/register.hpp"

namespace wj {

void register_game_components(component_registry& registry) {
    register_run_components(registry);
    register_player_components(registry);
    register_presentation_components(registry);
}

} // namespace wj
