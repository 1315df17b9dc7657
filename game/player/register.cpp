/*
 * Ties the player component types to their text names; only the trail exposes fields here, each
 * bound by member pointer, so renaming a member breaks the build.
 */
#include "player/register.hpp"

#include "player/Followjumping.hpp"
#include "player/cm.hpp"
#include "player/trailcontroler.hpp"

namespace wj {

void register_player_components(component_registry& registry) {
    registry.add<cm>("cm");
    registry.add<Followjumping>("Followjumping");
    registry.add<trailcontroler>("trailcontroler")
        .field("lifetime", &trailcontroler::lifetime)
        .field("minimumVertexDistance", &trailcontroler::minimumVertexDistance)
        .field("velocity", &trailcontroler::velocity);
}

} // namespace wj
