#pragma once

#include "platform/components.hpp"

namespace wj {

/// RingsBehavior, under its own name.
void register_rings_components(component_registry& registry);

} // namespace wj
