// Window mode: the session driven by the display's window loop.

#include "app/window.hpp"

#include "app/advert_layer.hpp"
#include "app/board_client.hpp"
#include "app/session.hpp"
#include "app/stop_signal.hpp"
#include "engine/audio/sound_device.hpp"
#include "engine/display/window_loop.hpp"
#include "engine/services/service_host.hpp"
#include "game/platform/audio.hpp"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <thread>

namespace wj {

namespace {

bool set(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0';
}

bool display_named() {
    return set("SDL_VIDEODRIVER") || set("DISPLAY") || set("WAYLAND_DISPLAY");
}

bool screenshot_without_an_end(const options& o) {
    return !o.screenshot_file.empty() && !o.frames && !o.seconds;
}

// With no display to show on, SDL falls back to drivers that draw nowhere and the game would
// run unseen. A driver asked for by name (tests use the offscreen one) is the caller's choice.
void need_a_display() {
    if (display_named()) {
        return;
    }
    throw std::runtime_error("no display to show the game on (DISPLAY and WAYLAND_DISPLAY are not set): start it "
                             "from a desktop session, or run it without a window with --headless");
}

// The cover over the paused game: "Paused", then the count back once the player has tapped.
top_layer_card pause_cover(session& s) {
    top_layer_card c;
    c.place = card_place::whole;
    c.text = "Paused";
    c.detail = s.pause_count();
    c.hint = c.detail.empty() ? "Tap to resume" : "";
    c.pressed = [&s](vec2 at) { s.press_at(at); };
    return c;
}

// The board's name entry: what is typed shows on a cover over the game-over board.
top_layer_card name_cover(const std::string& typed) {
    top_layer_card c;
    c.place = card_place::whole;
    c.text = "Your name for the board";
    c.detail = typed + "_";
    c.hint = "Enter to submit, Esc to leave";
    c.pressed = [](vec2) {};
    return c;
}

#if defined(__unix__) && !defined(__EMSCRIPTEN__)
// SDL's start connects to the desktop's session bus (for its screen saver and input method
// services). Where the environment leads to no bus, neither named in DBUS_SESSION_BUS_ADDRESS
// nor listening in XDG_RUNTIME_DIR, libdbus "autolaunches" one: it forks the game and looks for
// dbus-launch along the PATH, a few milliseconds of the launch even when there is none, and a
// bus daemon started for a game outlives it with none of the services SDL would ask it for. The
// screen saver is kept off through the X server all the same, and the board name's letters need
// no input method. An address where nothing listens is refused at once instead.
void keep_away_from_a_missing_session_bus() {
    if (set("DBUS_SESSION_BUS_ADDRESS")) {
        return;
    }
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime != '\0') {
        std::error_code ec;
        if (std::filesystem::is_socket(std::filesystem::path(runtime) / "bus", ec)) {
            return;
        }
    }
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/session-bus", 1);
}
#endif

} // namespace

window_run::window_run(session& s, bool pause_when_away, video_start* started) : s_(s) {
    const options& o = s.opts();
    window_settings settings;
    settings.dt = o.dt;
    settings.assets_dir = find_assets_dir(o.assets_dir);
    settings.screenshot_file = o.screenshot_file;
    window_game game;
    game.scene = &s.game();
    game.step = [&s] { s.frame(); };
    game.press = [&s](vec2 at) { s.press_at(at); };
    game.key = [&s](player_key k) { s.key(k); };
    if (pause_when_away) {
        game.away = [&s](const char* reason) { s.pause_for(reason); };
    }
    game.save = [&s] { s.save_store(); };
    game.finished = [&s] { return s.finished(); };
    game.typing = [this] { return name_entry_.has_value(); };
    game.typed = [this](const std::string& text) { type(text); };
    // The launch ends with the first picture on the screen, not after the wait for the refresh
    // that follows it.
    game.first_shown = [this] { stats_.first_drawn(); };
    if (board_client* board = s.board()) {
        // The name is asked once, on a cover of our own; the link goes to the clipboard and the log.
        board->set_hooks(
            {[this] { name_entry_ = std::string(); }, [](const std::string& link) { put_on_clipboard(link); }});
    }

    // Adverts open as cards over the game; the player closes them. The pause cover lies on top.
    world& w = s.game();
    show_advert_cards_on_display(s.services().cards(), [&w] { return w.real_time(); });
    auto advert_layer = display_top_layer().cards;
    display_top_layer().cards = [this, &s, advert_layer] {
        std::vector<top_layer_card> out = advert_layer();
        if (s.paused()) {
            out.push_back(pause_cover(s));
        }
        if (name_entry_) {
            out.push_back(name_cover(*name_entry_));
        }
        return out;
    };

    loop_ = std::make_unique<window_loop>(settings, game, started);
    began_ = std::chrono::steady_clock::now();
}

void window_run::type(const std::string& text) {
    if (!name_entry_) {
        return;
    }
    board_client* board = s_.board();
    if (text == "\n" || text == "\x1b") {
        // Enter gives the name (an empty one leaves it unsubmitted), Escape leaves it.
        std::string name = text == "\n" ? *name_entry_ : std::string();
        while (!name.empty() && name.back() == ' ') {
            name.pop_back();
        }
        name_entry_.reset();
        if (board != nullptr) {
            board->named(name);
        }
        return;
    }
    if (text == "\b") {
        if (!name_entry_->empty()) {
            name_entry_->pop_back();
        }
        return;
    }
    // Only what a board name may hold, up to its sixteen characters.
    for (char c : text) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                             c == '_' || (c == ' ' && !name_entry_->empty());
        if (allowed && name_entry_->size() < 16) {
            *name_entry_ += c;
        }
    }
}

void window_run::open_sound() {
    // Sound is a nicety: without an output the game plays on in silence. The device is made
    // after the window and so closed before it, and once the first picture is up: probing the
    // outputs and rendering the effects would only keep the player waiting for it. The output
    // opens on a thread of its own where there are threads; what it says from there reaches the
    // log on the main thread.
    sound_opened_ = true;
    world& w = s_.game();
    const std::thread::id main_thread = std::this_thread::get_id();
    sound_ = open_game_sound(find_assets_dir(s_.opts().assets_dir), [&w, main_thread](const std::string& why) {
        if (std::this_thread::get_id() == main_thread) {
            w.log(why);
        } else {
            w.post_to_main_thread([&w, why] { w.log(why); });
        }
    });
    if (sound_) {
        sound_device* out = sound_.get();
        w.set_sound_sink([out](std::string_view name, float volume) { out->play(name, volume); });
    }
}

window_run::~window_run() {
    s_.game().set_sound_sink({});
    sound_.reset();
    loop_.reset();
    display_top_layer() = {};
}

bool window_run::frame() {
    // The sound opens at the start of the second frame: the first picture is up by then, also
    // on the page, which shows a frame's picture only once the frame has returned to the browser.
    if (drawn_ && !sound_opened_) {
        open_sound();
        pause_sound_as_needed();
    }
    const bool more = loop_->frame();
    drawn_ = true;
    // A window runs until the player stops it: its trace file is written as it goes, a frame at
    // a time, not when a buffer happens to fill.
    s_.flush_trace();
    if (s_.opts().frame_stats && !loop_->paused()) {
        stats_.add(loop_->busy_seconds());
    }
    pause_sound_as_needed();
    return more;
}

void window_run::pause_sound_as_needed() {
    if (sound_) {
        // Silent while paused or away, while an advert card shows, and when the player says.
        sound_->set_paused(loop_->paused() || s_.paused() || sound_muted() ||
                           s_.services().cards().front().has_value());
    }
}

void window_run::report_frame_stats() const {
    stats_.report(stderr, std::chrono::duration<double>(std::chrono::steady_clock::now() - began_).count());
}

void prepare_for_a_window() {
#if defined(__unix__) && !defined(__EMSCRIPTEN__)
    // The X input method reads the locale's whole compose table (thousands of lines) when SDL
    // opens it: a fifth of the launch. Compose sequences make typed text, and the game reads
    // keys, never text. A table named in XCOMPOSEFILE is still read.
    setenv("XCOMPOSEFILE", "/dev/null", 0);
    // SDL opens the input method in the locale the environment names, and the X library then
    // reads its locale tables for that one too, beside the program's own "C": close to a third
    // of SDL's start. The only text the game takes is a board name of ASCII letters, digits, '-', '_' and
    // spaces, which the "C" character set types alike (text input is made from the keys the
    // same way). A character set the player names in LC_CTYPE or LC_ALL still wins.
    setenv("LC_CTYPE", "C", 0);
    keep_away_from_a_missing_session_bus();
#endif
}

std::unique_ptr<video_start> start_video_beside(const options& o) {
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
    // The display's answers to SDL's start are most of the wait before the first picture; the
    // scenes, the store and the services are made meanwhile. Only where the window is going to
    // open, so a launch that fails says what it said before, and nothing more.
    if (screenshot_without_an_end(o) || !display_named()) {
        return nullptr;
    }
    return std::make_unique<video_start>();
#else
    (void)o;
    return nullptr;
#endif
}

int run_window(session& s, video_start* started) {
    const options& o = s.opts();
    if (screenshot_without_an_end(o)) {
        throw std::runtime_error("--screenshot needs --frames N or --seconds S: when to take the picture");
    }
    need_a_display();
    window_run run(s, true, started);
    // A stop signal leaves like the window's close: the caller saves as it ends the session.
    while (run.frame() && stop_signal_caught() == 0) {
    }
    if (o.frame_stats) {
        run.report_frame_stats();
    }
    return 0;
}

} // namespace wj
