#include "engine/display/window_loop.hpp"

#include "engine/core/world.hpp"
#include "engine/display/frame_pacer.hpp"
#include "engine/display/image.hpp"
#include "engine/display/input.hpp"
#include "engine/display/overlay.hpp"
#include "engine/display/renderer.hpp"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

// SDL's video start-up opens the session bus, and libdbus keeps a buffer it frees only on a
// shutdown that SDL 2.26 never asks for. Leak checking (the sanitizer build) is told so here,
// where the window is opened; nothing else is excused.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n";
}

namespace wj {

struct window_loop::state {
    window_settings settings;
    window_game game;
    SDL_Window* window = nullptr;
    SDL_Renderer* sdl = nullptr;
    std::unique_ptr<renderer> draw;
    input_translator input;
    step_clock clock;
    std::vector<overlay_card> cards;
    std::uint8_t pause_reasons = 0;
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
        // A card over the game takes every press; only its close control does anything.
        if (!cards.empty()) {
            const overlay_card& top = cards.back();
            const auto close = draw->close_control();
            const vec2 px = draw->last_view().to_pixels(at);
            if (top.closable && close && close->contains(px.x, px.y) && top.close) {
                top.close();
            }
            return;
        }
        const auto& hooks = display_overlay();
        if (hooks.press && hooks.press(at)) {
            return;
        }
        game.press(at);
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
        case k::press_player: {
            auto found = game.scene->find_with_tag("Player");
            if (!found.empty()) {
                const vec3 p = found.front()->position();
                route_press({p.x, p.y});
            }
            break;
        }
        case k::pause:
            // A screenshot run plays its frames whatever the window manager does.
            if (!screenshot()) {
                if (pause_reasons == 0) {
                    game.save();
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
};

window_loop::window_loop(window_settings settings, window_game game)
    : s_(std::make_unique<state>(std::move(settings), std::move(game))) {
    state& s = *s_;
    SDL_SetHint(SDL_HINT_ORIENTATIONS, "Portrait PortraitUpsideDown");
    // Touches arrive as fingers; keep SDL from also turning mouse clicks into touches.
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        throw display_error(std::string("no window: SDL cannot start its video (") + SDL_GetError() +
                            "); run with a display, under Xvfb, or with --headless");
    }
    int w = s.settings.width;
    int h = s.settings.height;
    SDL_Rect usable;
    if (!s.screenshot() && SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.h > 0 && h > usable.h * 9 / 10) {
        // A screen lower than the window: keep the shape, shrink to fit.
        h = usable.h * 9 / 10;
        w = h * s.settings.width / s.settings.height;
    }
    s.window = SDL_CreateWindow(s.settings.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                                SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!s.window) {
        const std::string why = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        throw display_error("no window: " + why);
    }
    const char* driver = std::getenv("SDL_RENDER_DRIVER");
    const bool software = driver && std::strcmp(driver, "software") == 0;
    if (software) {
        // Software all the way: otherwise SDL puts a hardware texture behind the window's
        // pixels, which costs a GPU start-up at launch for nothing.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        s.sdl = SDL_CreateRenderer(s.window, -1, SDL_RENDERER_SOFTWARE);
    } else {
        s.sdl = SDL_CreateRenderer(s.window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
        if (!s.sdl) {
            s.sdl = SDL_CreateRenderer(s.window, -1, SDL_RENDERER_SOFTWARE);
        }
    }
    if (!s.sdl) {
        const std::string why = SDL_GetError();
        SDL_DestroyWindow(s.window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        throw display_error("no renderer for the window: " + why);
    }
    try {
        s.draw = std::make_unique<renderer>(s.sdl, s.settings.assets_dir);
    } catch (...) {
        SDL_DestroyRenderer(s.sdl);
        SDL_DestroyWindow(s.window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        throw;
    }
    s.clock.restart(state::now());
}

window_loop::~window_loop() {
    state& s = *s_;
    s.draw.reset();
    SDL_DestroyRenderer(s.sdl);
    SDL_DestroyWindow(s.window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

bool window_loop::paused() const {
    return s_->pause_reasons != 0;
}

double window_loop::busy_seconds() const {
    return s_->busy;
}

renderer& window_loop::picture() {
    return *s_->draw;
}

bool window_loop::frame() {
    state& s = *s_;
    const double started = state::now();
    int ww = 0;
    int wh = 0;
    SDL_GetWindowSize(s.window, &ww, &wh);
    SDL_Event ev;
    while (s.running && SDL_PollEvent(&ev)) {
        s.handle(s.input.translate(ev, s.draw->last_view(), ww, wh));
    }
    if (!s.running) {
        return false;
    }
    if (s.pause_reasons != 0) {
        // Nothing runs while the game is away: no steps, so no time passes for it. Sleep until
        // something happens.
        if (SDL_WaitEventTimeout(&ev, 100)) {
            s.handle(s.input.translate(ev, s.draw->last_view(), ww, wh));
        }
        return s.running;
    }

    const int steps = s.screenshot() ? 1 : s.clock.due(started);
    for (int i = 0; i < steps && !s.game.finished(); ++i) {
        s.game.step();
    }

    const auto& hooks = display_overlay();
    s.cards = hooks.cards ? hooks.cards() : std::vector<overlay_card>{};
    s.draw->draw(*s.game.scene, s.cards);
    const bool done = s.game.finished();
    if (done && s.screenshot()) {
        write_png(s.settings.screenshot_file, s.draw->read_pixels());
    }
    SDL_RenderPresent(s.sdl);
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
