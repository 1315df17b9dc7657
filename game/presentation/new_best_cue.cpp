#include "presentation/new_best_cue.hpp"

#include "platform/kv_store.hpp"
#include "run/Global.hpp"

namespace wj {

void new_best_cue::on_first_frame() {
    hud_text::on_first_frame();
    // The play scene loads anew for every run, so this is the best the run had to beat.
    best_before = store_get_int("highscore", 0);
}

std::string new_best_cue::shown() const {
    return Global::gameover && store_get_int("last", 0) > best_before ? content : std::string();
}

} // namespace wj
