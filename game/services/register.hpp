#pragma once

#include "platform/components.hpp"

namespace wj {

/// The advert controller, its listeners and the start-up sequence, under their own names.
void register_services_components(component_registry& registry);

} // namespace wj
