#pragma once
// The physics stage on Box2D: colliders and rigid bodies of the world's entities become Box2D
// bodies and fixtures each frame; the step moves the dynamic ones, and the begin-contacts are
// handed to the components' hooks once the step is over. A press is answered with every
// collider under it that takes presses, found by point tests.

#include "engine/core/world.hpp"

#include <memory>

namespace wj {

/// A stage for `w`; install it with `w.set_physics(stage.get())`. It must be destroyed before
/// the world or with the world no longer pointing at it.
std::unique_ptr<physics_stage> make_box2d_physics(world& w);

} // namespace wj
