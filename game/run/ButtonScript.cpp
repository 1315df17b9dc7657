#include "run/ButtonScript.hpp"

#include "platform/scenes.hpp"
#include "run/Global.hpp"

namespace wj {

void ButtonScript::on_press() {
    // The load happens after this frame; the two writes below survive it because the fields are
    // static, so the new scene starts at speed 9 and not over.
    load_scene("walljump");
    Global::speed = 9.0f;
    Global::gameover = false;
}

} // namespace wj
