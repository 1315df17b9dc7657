/*
 * Creation collapses the entity to zero scale and starts enu, which drives scale and alpha while
 * on_frame moves the position.
 */
#include "rings/bonusbehavior.hpp"

#include "platform/log.hpp"
#include "platform/tweens.hpp"
#include "run/scroll_down.hpp"

namespace wj {

void bonusbehavior::on_create() {
    a = self().get<sprite>();
    if (a == nullptr) {
        log_info("bonusbehavior on \"" + self().name() + "\": the entity has no sprite to fade in");
    }
    tween_scale(self(), 0.0f, 0.0f);
    start(enu());
}

// No despawn limit: enu always removes the indication.
void bonusbehavior::on_frame() {
    scroll_down(self());
}

routine bonusbehavior::enu() {
    tween_scale(self(), 1.2f, 0.4f);
    if (a != nullptr) {
        tween_alpha(*a, 1.0f, 0.4f);
    }
    // Equal to the 0.4 s of the tweens above, so the shrink starts only when the growth has run
    // its time.
    co_await wait_realtime(0.4);
    tween_scale(self(), 0.0f, 0.4f);
    co_await wait_realtime(0.4);
    destroy(self());
}

} // namespace wj
