#include "rings/register.hpp"

#include "rings/RingsBehavior.hpp"

#include <string>
#include <utility>

namespace wj {

namespace {

// A template field that a scene sets to null keeps its field's name, so the fault raised when
// the ring needs it says which template the ring lacks.
void template_field(component_registry::entry<RingsBehavior>& kind, const std::string& name,
                    blueprint RingsBehavior::*member) {
    kind.custom(name, field_type::blueprint, [name, member](RingsBehavior& r, field_value&& v) {
        blueprint b = std::get<blueprint>(std::move(v));
        if (b.empty()) {
            b.name = name;
        }
        r.*member = std::move(b);
    });
}

} // namespace

void register_rings_components(component_registry& registry) {
    auto kind = registry.add<RingsBehavior>("RingsBehavior");
    kind.field("AdsObject", &RingsBehavior::AdsObject);
    template_field(kind, "retrybutton", &RingsBehavior::retrybutton);
    template_field(kind, "message", &RingsBehavior::message);
    template_field(kind, "playercrumb", &RingsBehavior::playercrumb);
}

} // namespace wj
