#include "course/register.hpp"

#include "course/Obstaclespawner.hpp"

#include <string>
#include <utility>

namespace wj {

namespace {

// A template field that a scene sets to null keeps its field's name, so the fault raised when a
// cycle needs it says which template the scene lacks.
void template_field(component_registry::entry<Obstaclespawner>& kind, const std::string& name,
                    blueprint Obstaclespawner::*member) {
    kind.custom(name, field_type::blueprint, [name, member](Obstaclespawner& s, field_value&& v) {
        blueprint b = std::get<blueprint>(std::move(v));
        if (b.empty()) {
            b.name = name;
        }
        s.*member = std::move(b);
    });
}

} // namespace

void register_course_components(component_registry& registry) {
    auto kind = registry.add<Obstaclespawner>("Obstaclespawner");
    template_field(kind, "newlevelline", &Obstaclespawner::newlevelline);
    template_field(kind, "arrow", &Obstaclespawner::arrow);
    template_field(kind, "Ringstop", &Obstaclespawner::Ringstop);
    template_field(kind, "Ringsback", &Obstaclespawner::Ringsback);
    template_field(kind, "Ringstop2", &Obstaclespawner::Ringstop2);
    template_field(kind, "Ringsback2", &Obstaclespawner::Ringsback2);
    template_field(kind, "star", &Obstaclespawner::star);
    kind.field("ArrowOrNo", &Obstaclespawner::ArrowOrNo);
}

} // namespace wj
