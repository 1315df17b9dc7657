#include "run/scroll_down.hpp"

#include "platform/frame_loop.hpp"
#include "run/Global.hpp"

namespace wj {

void scroll_down(entity& e) {
    const vec3 p = e.position();
    // The unit down vector times the speed first, then times the frame's duration, in single
    // precision: every course entity moves by the identical step.
    const vec3 d = (vec3{0.0f, -1.0f, 0.0f} * Global::speed) * frame_time();
    e.set_position(p + d);
}

bool scroll_down(entity& e, float limit) {
    scroll_down(e);
    if (e.position().y < limit) {
        destroy(e);
        return true;
    }
    return false;
}

} // namespace wj
