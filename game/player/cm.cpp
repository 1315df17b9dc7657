#include "player/cm.hpp"

#include "platform/tweens.hpp"

namespace wj {

namespace {
constexpr float right_wall = 4.45f;
constexpr float left_wall = -4.45f;
constexpr float across_seconds = 0.36f;
constexpr float hop_height = -4.5f;
constexpr float resting_height = -5.23f;
constexpr float hop_seconds = 0.16f;
constexpr double pause_seconds = 0.16;
constexpr float tilt_degrees = 75.0f;
} // namespace

void cm::on_create() {
    lastPos = self().position().x;
}

void cm::on_frame() {
    const float x = self().position().x;
    velocityx = x - lastPos;
    lastPos = x;
}

void cm::on_press() {
    start(jumpfromwalltoOther());
}

routine cm::jumpfromwalltoOther() {
    entity& e = self();
    // The direction comes from where the character is now, so a press during a leap heads for
    // the same wall before the centre line and turns back after it.
    const float x = e.position().x;
    if (x < 0.0f) {
        tween_local_x(e, right_wall, across_seconds);
        tween_local_y(e, hop_height, hop_seconds);
        tween_local_angles(e, {0.0f, 0.0f, -tilt_degrees}, hop_seconds);
    } else if (x > 0.0f) {
        tween_local_x(e, left_wall, across_seconds);
        tween_local_y(e, hop_height, hop_seconds);
        tween_local_angles(e, {0.0f, 0.0f, tilt_degrees}, hop_seconds);
    } else {
        // Exactly on the centre line there is no wall to leave.
        co_return;
    }
    co_await wait_realtime(pause_seconds);
    tween_local_y(e, resting_height, hop_seconds);
    tween_local_angles(e, {0.0f, 0.0f, 0.0f}, hop_seconds);
}

} // namespace wj
