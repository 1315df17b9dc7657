/*
 * Keeps the picture in step with the sound setting by rereading it every frame and right after a
 * tap.
 */
#include "run/mute_control.hpp"

#include "platform/audio.hpp"

namespace wj {

void mute_control::on_first_frame() {
    look = self().get<sprite>();
    on_frame();
}

void mute_control::on_frame() {
    if (look != nullptr) {
        look->art = sound_muted() ? off_art : on_art;
    }
}

void mute_control::on_press() {
    set_sound_muted(!sound_muted(), "tap");
    on_frame();
}

} // namespace wj
