#include "engine/display/window_loop.hpp"

#include "engine/core/world.hpp"
#include "engine/display/frame_pacer.hpp"
#include "engine/display/image.hpp"
#include "engine/display/input.hpp"
#include "engine/display/present_worker.hpp"
#include "engine/display/renderer.hpp"
#include "engine/display/top_layer.hpp"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <thread>
#include <utility>

// SDL's video start-up opens the session bus, and libdbus keeps a buffer it frees only on a
// shutdown that SDL 2.26 never asks for. Leak checking (the sanitizer build) is told so here,
// where the window is opened; nothing else is excused.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n";
}

namespace wj {

namespace {

constexpr Uint32 window_subsystems = SDL_INIT_VIDEO | SDL_INIT_EVENTS;

// The drivers SDL falls back to when no display answers: they show nothing to anyone.
bool draws_nowhere(const char* driver) {
    for (const char* unseen : {"offscreen", "dummy", "evdev"}) {
        if (driver != nullptr && std::strcmp(driver, unseen) == 0) {
            return true;
        }
    }
    return false;
}

// The display the environment names, for the message when it does not answer.
std::string named_display() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        if (const char* v = std::getenv(name); v != nullptr && *v != '\0') {
            return std::string(name) + " names \"" + v + "\"";
        }
    }
    return "no display is named";
}

// SDL's video and events, started for as long as the window is open.
class video_started {
public:
    video_started() {
        SDL_SetHint(SDL_HINT_ORIENTATIONS, "Portrait PortraitUpsideDown");
        // Touches arrive as fingers; keep SDL from also turning mouse clicks into touches.
        SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
        if (SDL_InitSubSystem(window_subsystems) != 0) {
            throw display_error(std::string("no window: SDL cannot start its video (") + SDL_GetError() +
                                "); run with a display, under Xvfb, or with --headless");
        }
        // A display that does not exist makes SDL fall back to a driver that draws nowhere, and
        // the game would play on unseen for ever. A driver asked for by name (the tests' offscreen
        // one) is the caller's choice.
        const char* asked = std::getenv("SDL_VIDEODRIVER");
        if ((asked == nullptr || *asked == '\0') && draws_nowhere(SDL_GetCurrentVideoDriver())) {
            SDL_QuitSubSystem(window_subsystems);
            throw display_error("no display answers: " + named_display() +
                                ", but no window can be shown there; start the game from a desktop session, "
                                "under Xvfb, or with --headless");
        }
    }
    ~video_started() { SDL_QuitSubSystem(window_subsystems); }
    video_started(const video_started&) = delete;
    video_started& operator=(const video_started&) = delete;
};

// Owns one SDL object and destroys it with its owner; reads as the plain pointer SDL's calls take.
template <class T, void (*destroy)(T*)> class sdl_owned {
public:
    sdl_owned() = default;
    ~sdl_owned() { reset(nullptr); }
    sdl_owned(const sdl_owned&) = delete;
    sdl_owned& operator=(const sdl_owned&) = delete;

    void reset(T* p) {
        if (p_ != nullptr) {
            destroy(p_);
        }
        p_ = p;
    }
    operator T*() const { return p_; } // NOLINT: passed straight to SDL's calls

private:
    T* p_ = nullptr;
};

} // namespace

struct window_loop::state {
    window_settings settings;
    window_game game;
    // Declared in the order they are made, so they are undone in reverse: the picture's
    // textures, then SDL's renderer, the window, and last the video itself.
    std::unique_ptr<video_started> video;
    sdl_owned<SDL_Window, SDL_DestroyWindow> window;
    sdl_owned<SDL_Renderer, SDL_DestroyRenderer> sdl;
    std::unique_ptr<renderer> draw;
    // The software renderer's pictures shown from a thread of their own; made after the
    // renderer, so it is stopped before the renderer and the window go.
    std::unique_ptr<present_worker> presenter;
    input_translator input;
    step_clock clock;
    std::vector<top_layer_card> cards;
    std::uint8_t pause_reasons = 0;
    // The reason that began the latest absence in the batch of events being read.
    std::uint8_t first_away = 0;
    // Whether the first picture has been presented: until then the window is still opening.
    bool shown = false;
    frame_pacer pacer;
    double busy = 0.0;
    bool running = true;

    state(window_settings s, window_game g)
        : settings(std::move(s)), game(std::move(g)), clock(settings.dt, settings.max_steps_per_draw) {}

    bool screenshot() const { return !settings.screenshot_file.empty(); }

    /// How often the window's display refreshes.
    double display_period() const {
        SDL_DisplayMode mode;
        const int index = SDL_GetWindowDisplayIndex(window);
        if (index >= 0 && SDL_GetCurrentDisplayMode(index, &mode) == 0) {
            return refresh_period(mode.refresh_rate);
        }
        return refresh_period(0);
    }

    static double now() {
        return static_cast<double>(SDL_GetPerformanceCounter()) / static_cast<double>(SDL_GetPerformanceFrequency());
    }

    void route_press(vec2 at) {
        // A card over the game takes every press; only its close control does anything. A
        // cover passes the press to its owner; strips along an edge take none.
        if (const top_layer_card* modal = top_pressable_card(cards)) {
            const top_layer_card& top = *modal;
            if (top.place == card_place::whole) {
                if (top.pressed) {
                    top.pressed(at);
                }
                return;
            }
            const auto close = draw->close_control();
            const vec2 px = draw->last_view().to_pixels(at);
            if (top.closable && close && close->contains(px.x, px.y) && top.close) {
                top.close();
            }
            return;
        }
        const auto& hooks = display_top_layer();
        if (hooks.press && hooks.press(at)) {
            return;
        }
        game.press(at);
    }

    void hand_key(player_key k) {
        if (game.key) {
            game.key(k);
        }
    }

    // Space or Enter: an advert card's close control once it shows; otherwise the game's (a
    // cover belongs to the game, which resumes).
    void action_key() {
        const top_layer_card* top = top_pressable_card(cards);
        if (top && top->place == card_place::centre) {
            if (top->closable && top->close) {
                top->close();
            }
            return;
        }
        hand_key(player_key::action);
    }

    // Before anything touches the window or its pixels: the last picture sent is shown.
    void picture_shown() {
        if (presenter) {
            presenter->wait();
        }
    }

    void present() {
        if (presenter) {
            SDL_RenderFlush(sdl);
            // Once shown, the picture is filled with the next one's background there, off the
            // frame's own time.
            presenter->send(draw->background_ahead());
        } else {
            SDL_RenderPresent(sdl);
        }
    }

    void draw_picture() {
        const auto& hooks = display_top_layer();
        cards = hooks.cards ? hooks.cards() : std::vector<top_layer_card>{};
        draw->draw(*game.scene, cards);
    }

    void handle(const input_event& e) {
        using k = input_event::kind;
        switch (e.what) {
        case k::none:
        case k::resized:
            break;
        case k::quit:
            game.save();
            running = false;
            break;
        case k::toggle_fullscreen: {
            const bool full = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
            SDL_SetWindowFullscreen(window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
            break;
        }
        case k::press:
            route_press(e.at);
            break;
        case k::typed:
            hand_typed(e.text);
            break;
        case k::typed_erase:
            hand_typed("\b");
            break;
        case k::typed_done:
            hand_typed("\n");
            break;
        case k::typed_cancel:
            hand_typed("\x1b");
            break;
        case k::action_key:
            action_key();
            break;
        case k::pause_key:
            hand_key(player_key::pause);
            break;
        case k::mute_key:
            hand_key(player_key::mute);
            break;
        case k::pause:
            // A screenshot run plays its frames whatever the window manager does. While the
            // window opens, SDL reports it shown, hidden and shown again (a renderer on the
            // graphics card makes the window anew): nothing has been seen yet, so nothing is
            // away.
            if (!screenshot() && shown) {
                if (pause_reasons == 0) {
                    first_away = e.reason;
                }
                pause_reasons = static_cast<std::uint8_t>(pause_reasons | e.reason);
            }
            break;
        case k::resume:
            if (pause_reasons != 0) {
                pause_reasons = static_cast<std::uint8_t>(pause_reasons & ~e.reason);
                if (pause_reasons == 0) {
                    // The time spent away is not owed to the game.
                    clock.restart(now());
                }
            }
            break;
        }
    }

    // The window's events are read in batches; an absence counts once the batch is read, so a
    // window hidden and shown again in one batch never went away. Once an absence: focus lost
    // and then minimised is one time away.
    void hand_typed(const std::string& text) {
        if (game.typed) {
            game.typed(text);
        }
    }

    // SDL makes text from keys only while asked to (on a phone it shows the keyboard).
    void follow_typing() {
        const bool wanted = game.typing && game.typing();
        if (wanted != input.typing) {
            input.typing = wanted;
            if (wanted) {
                SDL_StartTextInput();
            } else {
                SDL_StopTextInput();
            }
        }
    }

    void read_events(SDL_Event& ev, int ww, int wh) {
        follow_typing();
        const bool was_away = pause_reasons != 0;
        first_away = 0;
        while (running && SDL_PollEvent(&ev)) {
            handle(input.translate(ev, draw->last_view(), ww, wh));
        }
        if (!was_away && pause_reasons != 0 && first_away != 0) {
            game.save();
            if (game.away) {
                game.away(first_away == input_event::focus       ? "focus"
                          : first_away == input_event::minimised ? "minimised"
                                                                 : "background");
            }
        }
    }
};

bool put_on_clipboard(const std::string& text) {
    return SDL_WasInit(SDL_INIT_VIDEO) != 0 && SDL_SetClipboardText(text.c_str()) == 0;
}

struct video_start::state {
    std::unique_ptr<video_started> video;
    std::exception_ptr failed;
    // One of SDL's threads, not a std::thread: SDL frees what it keeps for a thread of its own
    // (the text of its last error) once the thread ends.
    SDL_Thread* thread = nullptr;
#ifndef __EMSCRIPTEN__
    locale_t c_locale = nullptr;
    locale_t before = nullptr;
#endif

    void start() {
        try {
            video = std::make_unique<video_started>();
        } catch (...) {
            failed = std::current_exception();
        }
    }

    // Once the start is over: the caller's thread goes back to the process's locale.
    void wait() {
        if (thread != nullptr) {
            SDL_WaitThread(thread, nullptr);
            thread = nullptr;
        }
#ifndef __EMSCRIPTEN__
        if (c_locale != nullptr) {
            uselocale(before);
            freelocale(c_locale);
            c_locale = nullptr;
        }
#endif
    }

    std::unique_ptr<video_started> take() {
        wait();
        if (failed) {
            std::rethrow_exception(std::exchange(failed, nullptr));
        }
        return std::move(video);
    }
};

video_start::video_start() : s_(std::make_unique<state>()) {
#ifndef __EMSCRIPTEN__
    // The numbers read and written meanwhile (scene files, tuning, the log) keep the "C" forms
    // whatever SDL makes of the process's locale.
    s_->c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
    if (s_->c_locale != nullptr) {
        s_->before = uselocale(s_->c_locale);
    }
#endif
    s_->thread = SDL_CreateThread(
        [](void* self) {
            static_cast<state*>(self)->start();
            return 0;
        },
        "video start", s_.get());
    if (s_->thread == nullptr) {
        // No thread to be had: the video starts here, as it would in the window loop.
        s_->start();
    }
}

video_start::~video_start() {
    s_->wait();
}

window_loop::window_loop(window_settings settings, window_game game, video_start* started)
    : s_(std::make_unique<state>(std::move(settings), std::move(game))) {
    state& s = *s_;
    // The fonts and the art's definitions are read while the video may still be starting on its
    // thread, waiting for the display's answers. A launch that cannot open the window still says
    // so first.
    renderer_assets assets;
    std::exception_ptr unread;
    try {
        assets = read_renderer_assets(s.settings.assets_dir);
    } catch (...) {
        unread = std::current_exception();
    }
    s.video = started != nullptr ? started->s_->take() : std::make_unique<video_started>();
    int w = s.settings.width;
    int h = s.settings.height;
    SDL_Rect usable;
    if (!s.screenshot() && SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.h > 0 && h > usable.h * 9 / 10) {
        // A screen lower than the window: keep the shape, shrink to fit.
        h = usable.h * 9 / 10;
        w = h * s.settings.width / s.settings.height;
    }
#ifdef __EMSCRIPTEN__
    // The page draws with WebGL only: its window is made for it at once, not made plain and then
    // made again by SDL's renderer when it asks for WebGL.
    constexpr Uint32 drawn_with = SDL_WINDOW_OPENGL;
#else
    constexpr Uint32 drawn_with = 0;
#endif
    s.window.reset(SDL_CreateWindow(s.settings.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                                    SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | drawn_with));
    if (!s.window) {
        throw display_error(std::string("no window: ") + SDL_GetError());
    }
    const char* driver = std::getenv("SDL_RENDER_DRIVER");
    const bool software = driver && std::strcmp(driver, "software") == 0;
    if (software) {
        // Software all the way: otherwise SDL puts a hardware texture behind the window's
        // pixels, which costs a GPU start-up at launch for nothing.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        s.sdl.reset(SDL_CreateRenderer(s.window, -1, SDL_RENDERER_SOFTWARE));
    } else {
        s.sdl.reset(SDL_CreateRenderer(s.window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC));
        if (!s.sdl) {
            s.sdl.reset(SDL_CreateRenderer(s.window, -1, SDL_RENDERER_SOFTWARE));
        }
    }
    if (!s.sdl) {
        throw display_error(std::string("no renderer for the window: ") + SDL_GetError());
    }
    if (unread) {
        std::rethrow_exception(unread);
    }
    s.draw = std::make_unique<renderer>(s.sdl, std::move(assets));
#ifndef __EMSCRIPTEN__
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(s.sdl, &info) == 0 && info.name != nullptr && std::strcmp(info.name, "software") == 0 &&
        present_worker::suits(SDL_GetCurrentVideoDriver())) {
        s.presenter = std::make_unique<present_worker>(s.window);
    }
#endif
    s.clock.restart(state::now());
}

window_loop::~window_loop() = default;

bool window_loop::paused() const {
    return s_->pause_reasons != 0;
}

double window_loop::busy_seconds() const {
    return s_->busy;
}

renderer& window_loop::picture() {
    s_->picture_shown();
    return *s_->draw;
}

bool window_loop::frame() {
    state& s = *s_;
    const double started = state::now();
    s.picture_shown();
    int ww = 0;
    int wh = 0;
    SDL_GetWindowSize(s.window, &ww, &wh);
    SDL_Event ev;
    s.read_events(ev, ww, wh);
    if (!s.running) {
        return false;
    }
    if (s.pause_reasons != 0) {
        // Nothing runs while the game is away: no steps, so no time passes for it. Sleep until
        // something happens (in the browser, whose page never blocks, until its next frame).
#ifndef __EMSCRIPTEN__
        if (SDL_WaitEventTimeout(&ev, 100)) {
            s.handle(s.input.translate(ev, s.draw->last_view(), ww, wh));
            s.read_events(ev, ww, wh);
        }
#endif
        // Drawn all the same while it can be seen, so a window that lost focus shows the game
        // (paused) and not black; a minimised or hidden one is not drawn at all.
        const auto unseen = input_event::minimised | input_event::background;
        if (s.running && (s.pause_reasons & unseen) == 0) {
            s.draw_picture();
            s.present();
        }
        return s.running;
    }

    const int steps = s.screenshot() ? 1 : s.clock.due(started);
    for (int i = 0; i < steps && !s.game.finished(); ++i) {
        s.game.step();
    }

    s.draw_picture();
    const bool done = s.game.finished();
    if (done && s.screenshot()) {
        write_png(s.settings.screenshot_file, s.draw->read_pixels());
    }
    s.present();
    if (!s.shown && s.game.first_shown) {
        // The launch counts until the first picture is on the display, so its present is
        // waited for here, once, even when a thread of its own shows it.
        if (s.presenter) {
            s.presenter->wait();
        }
        s.game.first_shown();
    }
    s.shown = true;
    if (done) {
        s.game.save();
        s.running = false;
        return false;
    }
    const double ended = state::now();
    s.busy = ended - started;
#ifndef __EMSCRIPTEN__
    // (In a browser, its animation callback paces the frames.)
    if (!s.screenshot()) {
        // One frame a refresh, whatever the renderer claims about waiting for the screen.
        const double rest = s.pacer.rest_after(ended, s.display_period());
        if (rest > 0.0) {
            std::this_thread::sleep_for(std::chrono::duration<double>(rest));
        }
    }
#endif
    return true;
}

} // namespace wj
