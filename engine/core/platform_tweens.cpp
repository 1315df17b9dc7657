// platform/tweens.hpp on the current world's tweens, timed on its game clock.

#include "engine/core/tween_system.hpp"
#include "engine/core/world.hpp"
#include "game/platform/tweens.hpp"

namespace wj {

namespace {
// Every property travels as four floats, with zeros in the slots it doesn't use. The start time is
// the game clock at the call. A null target means that the entity itself is changed, otherwise the
// component is.
void start_tween(entity& e, component* target, tween_property what, const float (&to)[4], float seconds) {
    world& w = world::current();
    w.tweens().start(e, target, what, to, seconds, w.game_time());
}
} // namespace

// One factor goes to all three axes: 0.5 becomes {0.5, 0.5, 0.5, 0}.
void tween_scale(entity& e, float to, float seconds) {
    start_tween(e, nullptr, tween_property::scale, {to, to, to, 0.0f}, seconds);
}
// Properties of a single number use the first slot, whichever axis they move.
void tween_local_x(entity& e, float to, float seconds) {
    start_tween(e, nullptr, tween_property::local_x, {to, 0.0f, 0.0f, 0.0f}, seconds);
}
void tween_local_y(entity& e, float to, float seconds) {
    start_tween(e, nullptr, tween_property::local_y, {to, 0.0f, 0.0f, 0.0f}, seconds);
}
void tween_position(entity& e, vec3 to, float seconds) {
    start_tween(e, nullptr, tween_property::position, {to.x, to.y, to.z, 0.0f}, seconds);
}
void tween_y(entity& e, float to, float seconds) {
    start_tween(e, nullptr, tween_property::y, {to, 0.0f, 0.0f, 0.0f}, seconds);
}
void tween_local_angles(entity& e, vec3 to, float seconds) {
    start_tween(e, nullptr, tween_property::local_angles, {to.x, to.y, to.z, 0.0f}, seconds);
}
// Alpha belongs to the sprite, so the sprite goes along as target beside its entity.
void tween_alpha(sprite& s, float to, float seconds) {
    start_tween(s.self(), &s, tween_property::alpha, {to, 0.0f, 0.0f, 0.0f}, seconds);
}
// The one property that fills all four slots, the last with the colour's alpha.
void tween_background(camera& c, colour to, float seconds) {
    start_tween(c.self(), &c, tween_property::background, {to.r, to.g, to.b, to.a}, seconds);
}

} // namespace wj
