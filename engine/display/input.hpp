#pragma once
// The one place SDL's events are read: the left mouse button and touch fingers become presses
// in world units through the last drawn view; keys and window changes become the window's own
// requests.

#include "engine/display/view.hpp"

#include <cstdint>

union SDL_Event;

namespace wj {

struct input_event {
    enum class kind : std::uint8_t {
        none,
        press,      // at `at`, world units
        action_key, // Space or Enter: the button on screen, or a leap
        pause_key,  // P
        mute_key,   // M
        quit,
        toggle_fullscreen,
        pause,  // for `reason`
        resume, // `reason` is over
        resized,
        typed,        // while typing: `text` was typed
        typed_erase,  // while typing: Backspace
        typed_done,   // while typing: Enter
        typed_cancel, // while typing: Escape
    };
    /// Why the game pauses; several may hold at once.
    enum reason_bits : std::uint8_t { focus = 1, minimised = 2, background = 4 };

    kind what = kind::none;
    vec2 at{};
    std::uint8_t reason = 0;
    /// For `typed`: the characters, as UTF-8 (SDL's text event holds at most 32 bytes).
    char text[32] = {};
};

class input_translator {
public:
    /// `window_width`/`window_height` are the window's size in its own units (points), which
    /// mouse events use; the view is in output pixels.
    input_event translate(const SDL_Event& e, const view& v, int window_width, int window_height) const;
    /// While typing (a name entry is open), keys make text, not the game's requests.
    bool typing = false;
};

} // namespace wj
