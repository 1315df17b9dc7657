// walljump in the browser: the page's address gives the flags (app/web/index.html turns
// `?seed=7&bot=1` into `--seed 7 --bot`), the browser's animation frames drive the window loop
// one frame() at a time, and the game lives on after main() has returned.

#include "app/board_client.hpp"
#include "app/options.hpp"
#include "app/run_link.hpp"
#include "app/session.hpp"
#include "app/web_storage.hpp"
#include "app/window.hpp"
#include "engine/core/scene_files.hpp"
#include "engine/core/world.hpp"
#include "game/run/Global.hpp"

#include <SDL.h>
#include <emscripten.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>

namespace wj {
namespace {

// Where the page mounts the browser's storage (IndexedDB) before the game starts.
constexpr const char* browser_data_dir = "/data";

struct page_game {
    // The window goes before the session it shows.
    std::unique_ptr<session> game;
    std::unique_ptr<window_run> window;
    // Frames handed to the browser so far.
    int frames = 0;
    // Where the game was at the last frame: the menu and the game-over board take in what
    // other tabs saved.
    std::string scene;
    bool gameover = false;
};

EM_JS(void, show_fault_on_page, (const char* text), { Module.wj_show_fault(UTF8ToString(text)); });

// Tells the page that the game's first picture is on the canvas (it takes the loading note
// away, and keeps the time).
EM_JS(void, first_frame_drawn, (), { Module.wj_first_frame(); });

// A line on the page about a link that could not be played; the game goes on to the menu.
EM_JS(void, show_note_on_page, (const char* text), { Module.wj_show_note(UTF8ToString(text)); });

// The page's side of the online board: the name asked in an input of the page, the link shown
// and handed to the share sheet or the clipboard, and the banner over a run being watched.
EM_JS(void, page_ask_name, (), { Module.wj_board_ask_name(); });
EM_JS(void, page_give_link, (const char* link), { Module.wj_board_give_link(UTF8ToString(link)); });
EM_JS(char*, page_name_given, (), {
    var n = Module.wj_board_name_given();
    return n == null ? 0 : stringToNewUTF8(n);
});
EM_JS(void, page_watching, (const char* name, const char* link),
      { Module.wj_watching(UTF8ToString(name), UTF8ToString(link)); });

// The game outlives main(): the browser calls back into it every animation frame.
page_game* running = nullptr;

void stop(const char* why) {
    if (why) {
        std::fprintf(stderr, "walljump: %s\n", why);
        show_fault_on_page(why);
    }
    emscripten_cancel_main_loop();
    delete running;
    running = nullptr;
}

// Records other tabs saved reach this tab's memory, which the game reads every frame: asked
// for when the menu or the game-over board comes up (and by the page when it is shown again),
// and taken in when they arrive, as after each of this tab's own saves.
void take_in_stored_records(page_game& p) {
    world& w = p.game->game();
    w.make_current();
    const bool menu = w.scene_name() == "MainMenu" && p.scene != w.scene_name();
    const bool board = Global::gameover && !p.gameover;
    p.scene = w.scene_name();
    p.gameover = Global::gameover;
    if (menu || board) {
        ask_for_stored_records();
    }
    if (auto stored = stored_records_to_take_in()) {
        p.game->store().take_in(*stored);
    }
}

void animation_frame() {
    if (!running) {
        return;
    }
    try {
        take_in_stored_records(*running);
        if (board_client* board = running->game->board()) {
            if (char* name = page_name_given()) {
                board->named(name);
                std::free(name);
            }
        }
        const bool more = running->window->frame();
        if (++running->frames == 1) {
            first_frame_drawn();
        } else if (running->frames == 3) {
            // What the first picture did not need, in frames after the sound has opened (the
            // window's second frame) so the waits fall in different frames.
            running->game->game().scenes()->read_rest();
        } else if (running->frames == 4) {
            running->game->rules();
        }
        if (!more) {
            stop(nullptr);
        }
    } catch (const std::exception& e) {
        stop(e.what());
    }
}

int start(options o) {
    if (o.headless || !o.screenshot_file.empty() || !o.create_counter.empty() || !o.record_file.empty()) {
        throw std::runtime_error("the page plays in its canvas: headless, screenshot, create-counter and record are "
                                 "for the desktop program");
    }
    // trace=console: each trace line goes to the browser's console as it is written.
    if (o.trace_file == "console") {
        o.trace_file = "-";
    }
    if (o.data_dir.empty()) {
        o.data_dir = browser_data_dir;
    }
    auto p = std::make_unique<page_game>();
    try {
        p->game = std::make_unique<session>(o);
    } catch (const run_file_error& e) {
        // A link that does not hold a run this game plays: said in one line, then the menu.
        if (o.watch_link.empty() && o.start_link.empty() && o.replay_file.empty()) {
            throw;
        }
        show_note_on_page(e.what());
        o.watch_link.clear();
        o.start_link.clear();
        o.replay_file.clear();
        p->game = std::make_unique<session>(o);
    }
    session& s = *p->game;
    if (const run_record* watched = s.watched_run()) {
        page_watching(watched->name.c_str(), run_link_text(*watched).c_str());
    }

    // The page's audio starts at the first tap (browsers allow no sound before one). The page
    // itself tells when it is hidden or blurred (wj_page_away).
    {
        // SDL asks WebGL for a depth buffer by default; the game draws in 2D, in order, and never
        // reads one, so the context is made without it (and without a stencil).
        const bool video = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
        if (video) {
            SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
            SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
        }
        p->window = std::make_unique<window_run>(s, false);
        if (video) {
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
        }
    }
    // The page asks the name in an input of its own and shares through the browser.
    if (board_client* board = s.board()) {
        board->set_hooks({[] { page_ask_name(); }, [](const std::string& link) { page_give_link(link.c_str()); }});
    }
    running = p.release();
    // 0 frames a second: the browser's own animation frames, paced to its display.
    emscripten_set_main_loop(animation_frame, 0, 0);
    return 0;
}

} // namespace
} // namespace wj

int main(int argc, char** argv) {
    auto opts = wj::parse_options(argc, argv);
    if (!opts) {
        wj::show_fault_on_page("the page's address has a flag walljump does not take (see the console)");
        return 2;
    }
    try {
        return wj::start(*opts);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "walljump: %s\n", e.what());
        wj::show_fault_on_page(e.what());
        return 1;
    }
}

/// The page is hidden, left or frozen (`focus` 0), or has lost the focus (1): the run pauses
/// under its cover as the desktop's does, and what the game has not saved yet is saved now.
extern "C" EMSCRIPTEN_KEEPALIVE void wj_page_away(int focus) {
    if (wj::running) {
        wj::running->game->pause_for(focus ? "focus" : "background");
        wj::running->game->save_store();
    }
}
