#include "presentation/HighScore.hpp"

#include "platform/kv_store.hpp"
#include "platform/scenes.hpp"
#include "run/Global.hpp"

namespace wj {

std::string HighScore::shown() const {
    // The scene name is asked only while no run is over; the store is read anew every frame so
    // the record the death sequence has just written shows at once.
    if (Global::gameover || active_scene_name() == "MainMenu") {
        return "Best : " + std::to_string(store_get_int("highscore", 0));
    }
    return std::string();
}

} // namespace wj
