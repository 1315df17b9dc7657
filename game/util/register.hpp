#pragma once

#include "platform/components.hpp"

namespace wj {

/// ObjectPooler, ObjectPooler2, wall and Fa, under their own names.
void register_util_components(component_registry& registry);

} // namespace wj
