#pragma once
// The coin and its effects, for the scene files.

#include "platform/components.hpp"

namespace wj {

void register_pickup_components(component_registry& registry);

} // namespace wj
