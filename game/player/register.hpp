#pragma once

#include "platform/components.hpp"

namespace wj {

/// cm, Followjumping and trailcontroler (with its design fields), under their own names.
void register_player_components(component_registry& registry);

} // namespace wj
