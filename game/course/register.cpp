/*
 * Ties the spawner's scene-file names to its members, so the scene loader can create one and fill
 * in its templates.
 */
#include "course/register.hpp"

#include "course/Obstaclespawner.hpp"

namespace wj {

void register_course_components(component_registry& registry) {
    auto kind = registry.add<Obstaclespawner>("Obstaclespawner");
    kind.template_field("newlevelline", &Obstaclespawner::newlevelline);
    kind.template_field("arrow", &Obstaclespawner::arrow);
    kind.template_field("Ringstop", &Obstaclespawner::Ringstop);
    kind.template_field("Ringsback", &Obstaclespawner::Ringsback);
    kind.template_field("Ringstop2", &Obstaclespawner::Ringstop2);
    kind.template_field("Ringsback2", &Obstaclespawner::Ringsback2);
    kind.template_field("star", &Obstaclespawner::star);
    // A value set by a scene never decides an arrow: the first cycle draws 1 or 2 over it before
    // any read.
    kind.field("ArrowOrNo", &Obstaclespawner::ArrowOrNo);
}

} // namespace wj
