// Every component kind the scene files may name, with its field table.

#include "course/register.hpp"
#include "platform/components.hpp"
#include "player/register.hpp"
#include "presentation/register.hpp"
#include "rings/register.hpp"
#include "rings/register_pickups.hpp"
#include "run/register.hpp"
#include "services/register.hpp"
#include "util/register.hpp"

namespace wj {

// Each call adds its own group's kinds to the one registry passed in. A new group needs a call
// here, as nothing finds it by itself; pickups have their own call although their header sits in
// the rings folder.
void register_game_components(component_registry& registry) {
    register_run_components(registry);
    register_player_components(registry);
    register_presentation_components(registry);
    register_services_components(registry);
    register_util_components(registry);
    register_course_components(registry);
    register_pickup_components(registry);
    register_rings_components(registry);
}

} // namespace wj
