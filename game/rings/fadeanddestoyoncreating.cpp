#include "rings/fadeanddestoyoncreating.hpp"

#include "platform/display.hpp"
#include "platform/tweens.hpp"

namespace wj {

void fadeanddestoyoncreating::on_first_frame() {
    start(a());
}

routine fadeanddestoyoncreating::a() {
    co_await wait_realtime(2.0);
    // An entity without a sprite has nothing to fade; it still goes on time.
    if (auto* s = self().get<sprite>()) {
        tween_alpha(*s, 0.0f, 2.0f);
    }
    co_await wait_realtime(2.0);
    destroy(self());
}

} // namespace wj
