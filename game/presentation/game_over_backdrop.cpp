/*
 * Hides the sprite by zeroing its alpha until the run is over.
 */
#include "presentation/game_over_backdrop.hpp"

#include "presentation/own_part.hpp"
#include "run/Global.hpp"

namespace wj {

void game_over_backdrop::on_first_frame() {
    look = own_part<sprite>(*this, "game_over_backdrop", "sprite");
    if (look != nullptr) {
        // Read before on_frame below zeroes it, or the panel could never come back.
        shown_alpha = look->tint.a;
    }
    on_frame();
}

void game_over_backdrop::on_frame() {
    if (look != nullptr) {
        look->tint.a = Global::gameover ? shown_alpha : 0.0f;
    }
}

} // namespace wj
