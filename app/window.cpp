// Window mode: the session driven by the display's window loop.

#include "app/session.hpp"
#include "engine/display/window_loop.hpp"
#include "engine/services/advert_overlay.hpp"
#include "engine/services/service_host.hpp"

#include <stdexcept>

namespace wj {

int run_window(session& s) {
    const options& o = s.opts();
    if (!o.screenshot_file.empty() && !o.frames && !o.seconds) {
        throw std::runtime_error("--screenshot needs --frames N or --seconds S: when to take the picture");
    }
    window_settings settings;
    settings.dt = o.dt;
    settings.assets_dir = find_assets_dir(o.assets_dir);
    settings.screenshot_file = o.screenshot_file;
    window_game game;
    game.scene = &s.game();
    game.step = [&s] { s.frame(); };
    game.press = [&s](vec2 at) { s.press_at(at); };
    game.save = [&s] { s.save_store(); };
    game.finished = [&s] { return s.finished(); };

    // Adverts open as cards over the game; the player closes them.
    world& w = s.game();
    show_advert_cards_on_display(s.services().cards(), [&w] { return w.real_time(); });

    window_loop loop(settings, game);
    while (loop.frame()) {
    }
    return 0;
}

} // namespace wj
