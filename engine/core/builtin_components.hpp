#pragma once
// The engine's own component kinds (sprites, texts, lines, cameras, animators, colliders,
// bodies) as scene files name them.

#include "game/platform/components.hpp"

namespace wj {

void register_engine_components(component_registry& registry);

} // namespace wj
