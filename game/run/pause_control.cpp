#include "run/pause_control.hpp"

#include "platform/frame_loop.hpp"
#include "run/Global.hpp"

namespace wj {

void pause_control::on_first_frame() {
    look = self().get<sprite>();
    if (look != nullptr) {
        shown_alpha = look->tint.a;
    }
}

void pause_control::on_frame() {
    if (look != nullptr) {
        look->tint.a = Global::gameover ? 0.0f : shown_alpha;
    }
}

void pause_control::on_press() {
    // The control is drawn above the course and so takes the tap: the character never sees it.
    request_pause("tap");
}

} // namespace wj
