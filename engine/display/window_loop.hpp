#pragma once
// The game in a window: a portrait SDL window, letterboxed to 9:16 and sharp on high-density
// screens, driven by a fixed-step clock. frame() is the whole loop body, one pass of it, so a
// browser's animation loop can call it as well as the desktop's while loop.

#include "engine/core/player_controls.hpp"
#include "engine/display/step_clock.hpp"
#include "game/platform/math.hpp"

#include <functional>
#include <memory>
#include <string>

namespace wj {

class world;
class renderer;

struct window_settings {
    int width = 540;
    int height = 960;
    double dt = 1.0 / 60.0;
    /// Steps one draw may run after a stall.
    int max_steps_per_draw = 4;
    std::string assets_dir;
    /// Non-empty: run one step a draw, regardless of real time and focus, and write the picture
    /// to this PNG file once the game is finished; then end.
    std::string screenshot_file;
    std::string title = "walljump";
};

/// What the window drives.
struct window_game {
    /// Drawn every frame.
    world* scene = nullptr;
    /// One fixed simulation step.
    std::function<void()> step;
    /// A press in world units, delivered at the next step.
    std::function<void(vec2)> press;
    /// Space or Enter (unless a card on screen takes it: an advert card's close control), P, M.
    std::function<void(player_key)> key;
    /// The window lost focus or went to the background, for `reason` ("focus", "minimised",
    /// "background"): the game pauses itself.
    std::function<void(const char* reason)> away;
    /// Saves the key-value store (on quitting and on losing focus).
    std::function<void()> save;
    /// True once the run should end (--frames or --seconds ran out).
    std::function<bool()> finished;
    /// True while the game asks for typed text (a name entry is open): keys then go to `typed`
    /// and not to `key`.
    std::function<bool()> typing;
    /// While typing: the text typed, "\b" for Backspace, "\n" for Enter, "\x1b" for Escape.
    std::function<void(const std::string&)> typed;
    /// Once, as soon as the first picture is presented (before the wait for the next refresh).
    std::function<void()> first_shown;
};

/// Puts `text` on the system's clipboard (the window's, once one is open); false when it could
/// not.
bool put_on_clipboard(const std::string& text);

class window_loop;

/// SDL's video started on a thread of its own while the caller goes on with its own start (the
/// session's scenes, store and services), so that the waits for the display's answers overlap
/// that work. The window loop opened with it waits for it there, and fails as it would have
/// failed starting the video itself.
///
/// SDL sets the process's locale for a moment while it starts (to open the input method), so the
/// thread that makes this one reads and writes numbers in a "C" locale of its own until the
/// video is taken or this is destroyed: make and take it on the same thread.
class video_start {
public:
    video_start();
    /// Waits for the start; a video never taken by a window loop stops again.
    ~video_start();
    video_start(const video_start&) = delete;
    video_start& operator=(const video_start&) = delete;

private:
    friend class window_loop;
    struct state;
    std::unique_ptr<state> s_;
};

class window_loop {
public:
    /// Opens the window; throws display_error when SDL cannot start, naming why. With `started`,
    /// the video begun there is waited for and taken instead of starting it here.
    window_loop(window_settings settings, window_game game, video_start* started = nullptr);
    ~window_loop();
    window_loop(const window_loop&) = delete;
    window_loop& operator=(const window_loop&) = delete;

    /// Reads the input, runs the steps real time asks for, draws once. False once the game
    /// should end.
    bool frame();
    bool paused() const;
    /// The main thread's time in the last frame() that drew: input, steps, drawing and the
    /// present, without the rest until the next refresh.
    double busy_seconds() const;
    /// What draws the window's pictures.
    renderer& picture();

private:
    struct state;
    std::unique_ptr<state> s_;
};

} // namespace wj
