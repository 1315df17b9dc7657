#pragma once
// A test world that knows the presentation's kinds, with the run state reset around each test,
// and the small pieces the physics stage would hand a component.

#include "game/platform/physics.hpp"
#include "game/presentation/register.hpp"
#include "game/run/Global.hpp"
#include "tests/support/test_world.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace wj::testing {

class presentation_world : public test_world {
public:
    presentation_world() : test_world(register_presentation_components) {}
};

/// A collision contact as the physics stage reports it to every component of `to`.
inline void deliver_collision(entity& to, collider& other) {
    const collision hit{&other, &other.body_entity()};
    for (const auto& c : to.components()) {
        c->on_collision_begin(hit);
    }
}

/// A trigger contact as the physics stage reports it.
inline void deliver_trigger(entity& to, collider& other) {
    for (const auto& c : to.components()) {
        c->on_trigger_begin(other);
    }
}

} // namespace wj::testing
