#include "presentation/HighScore.hpp"

#include "platform/kv_store.hpp"
#include "platform/scenes.hpp"
#include "presentation/own_part.hpp"
#include "run/Global.hpp"

#include <string>

namespace wj {

void HighScore::on_first_frame() {
    scoretext = own_part<text_display>(*this, "HighScore", "text display");
}

void HighScore::on_frame() {
    if (scoretext == nullptr) {
        return;
    }
    // The scene name is asked only while no run is over; the store is read anew every frame so
    // the record the death sequence has just written shows at once.
    if (Global::gameover || active_scene_name() == "MainMenu") {
        scoretext->set_text("Best : " + std::to_string(store_get_int("highscore", 0)));
    } else {
        scoretext->set_text("");
    }
}

} // namespace wj
