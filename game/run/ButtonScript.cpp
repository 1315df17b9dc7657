#include "run/ButtonScript.hpp"

#include "platform/scenes.hpp"
#include "platform/tuning.hpp"
#include "run/Global.hpp"

namespace wj {

void ButtonScript::on_press() {
    // The load happens after this frame; the two writes below survive it because the fields are
    // static, so the new scene starts at the start speed and not over.
    load_scene("walljump");
    Global::speed = current_tuning().start_speed;
    Global::gameover = false;
}

} // namespace wj
