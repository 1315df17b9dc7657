// platform/physics.hpp: the rigid body a collider moves with.

#include "game/platform/physics.hpp"

namespace wj {

rigid_body* collider::attached_body() const {
    for (entity* e = &self(); e; e = e->parent()) {
        if (auto* rb = e->get<rigid_body>()) {
            return rb;
        }
    }
    return nullptr;
}

entity& collider::body_entity() const {
    rigid_body* rb = attached_body();
    return rb ? rb->self() : self();
}

} // namespace wj
