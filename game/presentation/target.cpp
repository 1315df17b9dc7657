#include "presentation/target.hpp"

#include "platform/tweens.hpp"
#include "presentation/own_part.hpp"

namespace wj {

void target::on_first_frame() {
    start(moveupanddown());
    rend = own_part<sprite>(*this, "target", "sprite");
    if (rend != nullptr) {
        tween_alpha(*rend, 0.0f, 0.0f);
    }
}

routine target::moveupanddown() {
    // x and z are taken anew before each move: only the height alternates.
    vec3 p = self().position();
    tween_position(self(), {p.x, -0.7f, p.z}, 0.5f);
    co_await wait_realtime(0.5);
    p = self().position();
    tween_position(self(), {p.x, -1.73f, p.z}, 0.5f);
    co_await wait_realtime(0.5);
    start(moveupanddown());
}

} // namespace wj
