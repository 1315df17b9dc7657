#pragma once
// The course generator's component kinds, for the scene files.

#include "platform/components.hpp"

namespace wj {

void register_course_components(component_registry& registry);

} // namespace wj
