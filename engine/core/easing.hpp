#pragma once
// Easing curves: pure functions of the fraction `t` of a tween's time gone, 0 to 1, giving the
// fraction of the way from its start value to its end value. Each starts at 0 and ends at 1.

namespace wj {

/// Fast at first, slowing to a stop: the curve of every tween.
constexpr float ease_out_quad(float t) {
    return t * (2.0f - t);
}

} // namespace wj
