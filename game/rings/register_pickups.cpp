/*
 * Adds four components to the registry under their class names; only the coin binds fields.
 */
#include "rings/register_pickups.hpp"

#include "rings/CrumbExplosionBehaviour.hpp"
#include "rings/bonusbehavior.hpp"
#include "rings/coincollect.hpp"
#include "rings/fadeanddestoyoncreating.hpp"

namespace wj {

void register_pickup_components(component_registry& registry) {
    auto coin = registry.add<coincollect>("coincollect");
    // Both names repeat the strings the blueprints are constructed with in coincollect, so change
    // them together.
    coin.template_field("crumb", &coincollect::crumb);
    coin.template_field("bonusindication", &coincollect::bonusindication);
    registry.add<bonusbehavior>("bonusbehavior");
    registry.add<CrumbExplosionBehaviour>("CrumbExplosionBehaviour");
    registry.add<fadeanddestoyoncreating>("fadeanddestoyoncreating");
}

} // namespace wj
