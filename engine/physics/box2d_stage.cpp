// The physics stage: what it is, and how it is made. Its parts are one idea to a file; the
// records they share are in stage_state.hpp.

#include "engine/physics/box2d_stage.hpp"

#include "engine/physics/stage_state.hpp"

#include <memory>

// How the stage uses Box2D.
//
// Every collider belongs to a Box2D body: its rigid body's, or else one body per entity that
// follows the entity's transform (a "follower"). Followers are Box2D dynamic bodies, so that any
// two of them can meet (the character moved by tweens and the rings moved by their frame hooks),
// with no gravity and a huge mass; the stage places them, and their contacts push nobody.
//
// Box2D tests contacts only at the end of each step and never sweeps a trigger, so a frame is cut
// into sub-steps in which nothing moves further than its own thinnest extent, with the followers
// placed along their way from last frame's transform to this frame's.
//
// The course moves down as one, and moving a Box2D body costs a broad-phase update and keeps it
// awake. So Box2D works in a frame that rides along with the drift most followers share this
// frame: the course stands still in it, asleep, and only what moves against the course (the
// character) is placed. Game positions are Box2D positions plus `origin_`; the velocities of
// dynamic bodies are converted at the boundary.

namespace wj {

namespace physics_detail {

namespace {

const b2Vec2 earth_gravity{0.0f, -9.81f};

} // namespace

box2d_stage::box2d_stage(world& w) : w_(w), b2_(earth_gravity) {
    b2_.SetContactListener(this);
}

} // namespace physics_detail

std::unique_ptr<physics_stage> make_box2d_physics(world& w) {
    return std::make_unique<physics_detail::box2d_stage>(w);
}

} // namespace wj
