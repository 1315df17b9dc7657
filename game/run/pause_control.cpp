#include "run/pause_control.hpp"

#include "platform/frame_loop.hpp"

namespace wj {

void pause_control::on_press() {
    // The control is drawn above the course and so takes the tap: the character never sees it.
    request_pause("tap");
}

} // namespace wj
