#include "rings/register_pickups.hpp"

#include "rings/CrumbExplosionBehaviour.hpp"
#include "rings/bonusbehavior.hpp"
#include "rings/coincollect.hpp"
#include "rings/fadeanddestoyoncreating.hpp"

#include <string>
#include <utility>

namespace wj {

namespace {

// A template field that a scene sets to null keeps its field's name, so the fault raised at a
// pickup says which template the coin lacks.
void template_field(component_registry::entry<coincollect>& kind, const std::string& name,
                    blueprint coincollect::*member) {
    kind.custom(name, field_type::blueprint, [name, member](coincollect& c, field_value&& v) {
        blueprint b = std::get<blueprint>(std::move(v));
        if (b.empty()) {
            b.name = name;
        }
        c.*member = std::move(b);
    });
}

} // namespace

void register_pickup_components(component_registry& registry) {
    auto coin = registry.add<coincollect>("coincollect");
    template_field(coin, "crumb", &coincollect::crumb);
    template_field(coin, "bonusindication", &coincollect::bonusindication);
    registry.add<bonusbehavior>("bonusbehavior");
    registry.add<CrumbExplosionBehaviour>("CrumbExplosionBehaviour");
    registry.add<fadeanddestoyoncreating>("fadeanddestoyoncreating");
}

} // namespace wj
