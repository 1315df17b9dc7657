#include "presentation/detectcollision.hpp"

#include "platform/log.hpp"
#include "platform/tweens.hpp"
#include "run/Global.hpp"
#include "run/scroll_down.hpp"

namespace wj {

void detectcollision::on_first_frame() {
    cam = main_camera();
    if (cam == nullptr) {
        log_info("detectcollision on \"" + self().name() + "\": the scene has no main camera");
    }
}

void detectcollision::on_frame() {
    scroll_down(self(), -13.0f);
}

void detectcollision::on_collision_begin(const collision& hit) {
    // The body's entity decides, not the collider's: the follower may carry its collider on a
    // child entity.
    if (hit.other_body_entity != nullptr && hit.other_body_entity->tag() == "newPlayer") {
        start(change());
    }
}

routine detectcollision::change() {
    co_await wait_realtime(0.0);
    // Each lap starts a fresh fade from wherever the background is now, so the colour keeps
    // closing in on the level's colour for as long as the line lives.
    if (const colour* to = colour_of_level(); to != nullptr && cam != nullptr) {
        tween_background(*cam, *to, 3.0f);
    }
    start(change());
}

const colour* detectcollision::colour_of_level() const {
    switch (Global::level) {
    case 1:
        return &color2;
    case 2:
        return &color3;
    case 3:
        return &color4;
    case 4:
        return &color5;
    case 5:
        return &color1;
    default:
        return nullptr;
    }
}

} // namespace wj
