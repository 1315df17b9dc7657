// Window mode: the session driven by the display's window loop.

#include "app/frame_stats.hpp"
#include "app/session.hpp"
#include "engine/audio/sound_device.hpp"
#include "engine/display/window_loop.hpp"
#include "engine/services/advert_overlay.hpp"
#include "engine/services/service_host.hpp"

#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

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
    // Sound is a nicety: without an output the game plays on in silence. The device is made
    // after the window and so closed before it.
    // The output opens on a thread of its own; what it says from there reaches the log on the
    // main thread.
    const std::thread::id main_thread = std::this_thread::get_id();
    std::unique_ptr<sound_device> sound =
        open_game_sound(settings.assets_dir, [&w, main_thread](const std::string& why) {
            if (std::this_thread::get_id() == main_thread) {
                w.log(why);
            } else {
                w.post_to_main_thread([&w, why] { w.log(why); });
            }
        });
    if (sound) {
        w.set_sound_sink([&sound](std::string_view name, float volume) { sound->play(name, volume); });
    }
    frame_stats stats;
    const auto began = std::chrono::steady_clock::now();
    while (loop.frame()) {
        stats.first_drawn();
        if (o.frame_stats && !loop.paused()) {
            stats.add(loop.busy_seconds());
        }
        if (sound) {
            sound->set_paused(loop.paused());
        }
    }
    if (o.frame_stats) {
        stats.report(stderr, std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
    }
    w.set_sound_sink({});
    return 0;
}

} // namespace wj
