/*
 * Registers the ring component and binds its four public data members by name: the three
 * blueprints through template_field, the entity reference through field.
 */
#include "rings/register.hpp"

#include "rings/RingsBehavior.hpp"

namespace wj {

void register_rings_components(component_registry& registry) {
    auto kind = registry.add<RingsBehavior>("RingsBehavior");
    kind.field("AdsObject", &RingsBehavior::AdsObject);
    kind.template_field("retrybutton", &RingsBehavior::retrybutton);
    kind.template_field("message", &RingsBehavior::message);
    kind.template_field("playercrumb", &RingsBehavior::playercrumb);
}

} // namespace wj
