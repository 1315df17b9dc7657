#pragma once

#include "platform/components.hpp"

namespace wj {

/// Global, ButtonScript and ArrowBehavior, under their own names.
void register_run_components(component_registry& registry);

} // namespace wj
