#pragma once
// Tweens: time-based changes of one property, from its value when the tween begins to an end
// value. Tweens run side by side; on one property the most recently started is applied last.
// A duration of 0 sets the end value at once. Tweens end with their entity. Every tween eases
// out: fast at first, slowing to a stop at its end value.

#include "platform/math.hpp"

namespace wj {

class entity;
class sprite;
class camera;

void tween_scale(entity& e, float to, float seconds);
void tween_local_x(entity& e, float to, float seconds);
void tween_local_y(entity& e, float to, float seconds);
/// World position.
void tween_position(entity& e, vec3 to, float seconds);
/// World y only.
void tween_y(entity& e, float to, float seconds);
/// Local rotation to Euler angles, each angle turning the shorter way.
void tween_local_angles(entity& e, vec3 to, float seconds);
void tween_alpha(sprite& s, float to, float seconds);
void tween_background(camera& c, colour to, float seconds);

} // namespace wj
