#include "presentation/ScriptForMessage.hpp"

#include "platform/random.hpp"
#include "platform/tweens.hpp"
#include "presentation/own_part.hpp"

namespace wj {

// A message spawned mid-frame is drawn once before its first frame comes round; hidden already
// here, it never shows the template's own size and alpha.
void ScriptForMessage::on_create() {
    rendrer = self().get<sprite>();
    hide();
}

void ScriptForMessage::on_first_frame() {
    myanim = own_part<animator>(*this, "ScriptForMessage", "animator");
    rendrer = own_part<sprite>(*this, "ScriptForMessage", "sprite");
    hide();
    start(enu());
    const int variant = random_int(1, 5);
    if (myanim != nullptr) {
        myanim->set_int("perfectmessage", variant);
    }
}

routine ScriptForMessage::enu() {
    tween_scale(self(), 1.0f, 1.0f);
    if (rendrer != nullptr) {
        tween_alpha(*rendrer, 1.0f, 0.5f);
    }
    tween_y(self(), 4.2f, 1.0f);
    co_await wait_realtime(0.5);
    if (rendrer != nullptr) {
        tween_alpha(*rendrer, 0.0f, 1.2f);
    }
    co_await wait_realtime(1.2);
    destroy(self());
}

void ScriptForMessage::hide() {
    tween_scale(self(), 0.0f, 0.0f);
    if (rendrer != nullptr) {
        tween_alpha(*rendrer, 0.0f, 0.0f);
    }
}

} // namespace wj
