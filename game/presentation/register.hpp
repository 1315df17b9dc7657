#pragma once
// The presentation's component kinds, as scene files name them.

#include "platform/components.hpp"

namespace wj {

void register_presentation_components(component_registry& registry);

} // namespace wj
