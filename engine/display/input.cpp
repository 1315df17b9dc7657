/*
 * Turns one SDL event into at most one request, with kind `none` for whatever the game does not
 * use. The translator's one piece of state is `typing`, which decides whether the keyboard makes
 * text or commands; pointer, window and app events ignore it. Mouse and finger presses meet in
 * `press_at`, and pauses carry a reason so that each can be ended on its own.
 */
#include "engine/display/input.hpp"

#include <SDL.h>

namespace wj {

namespace {
// A point given as a fraction of the window, as a press in the world, if it lands on the picture.
input_event press_at(float fx, float fy, const view& v) {
    // Fractions bridge window units and output pixels: a click at 400 in a window 800 wide is 0.5,
    // which on an output 1600 wide is pixel 800.
    const vec2 px{fx * static_cast<float>(v.output_width), fy * static_cast<float>(v.output_height)};
    if (!v.area.contains(px.x, px.y)) {
        return {};
    }
    return {input_event::kind::press, v.to_world(px), 0};
}

input_event pause(std::uint8_t why) {
    return {input_event::kind::pause, {}, why};
}
input_event resume(std::uint8_t why) {
    return {input_event::kind::resume, {}, why};
}
} // namespace

input_event input_translator::translate(const SDL_Event& e, const view& v, int window_width, int window_height) const {
    using k = input_event::kind;
    switch (e.type) {
    case SDL_QUIT:
    case SDL_APP_TERMINATING:
        return {k::quit, {}, 0};
    case SDL_TEXTINPUT:
        if (typing) {
            input_event typed{k::typed, {}, 0};
            // Cuts text that is too long and always ends it with a null, so `text` holds at most
            // 31 bytes of characters.
            SDL_strlcpy(typed.text, e.text.text, sizeof typed.text);
            return typed;
        }
        return {};
    case SDL_KEYDOWN:
        // Handled ahead of the repeat check, so a held Backspace goes on erasing. Other keys are
        // dropped here because their characters come as SDL_TEXTINPUT; without that, typing a "p"
        // would also pause, and Escape would quit instead of cancelling.
        if (typing) {
            switch (e.key.keysym.sym) {
            case SDLK_BACKSPACE:
                return {k::typed_erase, {}, 0};
            case SDLK_RETURN:
            case SDLK_KP_ENTER:
                return {k::typed_done, {}, 0};
            case SDLK_ESCAPE:
            case SDLK_AC_BACK:
                return {k::typed_cancel, {}, 0};
            default:
                return {};
            }
        }
        // A held key counts once; otherwise holding F11 would keep switching fullscreen.
        if (e.key.repeat) {
            return {};
        }
        switch (e.key.keysym.sym) {
        case SDLK_ESCAPE:
        case SDLK_AC_BACK:
            return {k::quit, {}, 0};
        case SDLK_F11:
            return {k::toggle_fullscreen, {}, 0};
        case SDLK_SPACE:
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            return {k::action_key, {}, 0};
        case SDLK_p:
            return {k::pause_key, {}, 0};
        case SDLK_m:
            return {k::mute_key, {}, 0};
        default:
            return {};
        }
    case SDL_MOUSEBUTTONDOWN:
        // A touch also arrives as a mouse event from the touch "mouse"; the finger event is the
        // one that counts, so a tap presses once.
        if (e.button.button != SDL_BUTTON_LEFT || e.button.which == SDL_TOUCH_MOUSEID || window_width <= 0 ||
            window_height <= 0) {
            return {};
        }
        return press_at(static_cast<float>(e.button.x) / static_cast<float>(window_width),
                        static_cast<float>(e.button.y) / static_cast<float>(window_height), v);
    case SDL_FINGERDOWN:
        // Likewise a mouse click may arrive as a finger of the mouse's own touch device.
        if (e.tfinger.touchId == SDL_MOUSE_TOUCHID) {
            return {};
        }
        // Finger places already come as fractions of the window, so its size is not needed.
        return press_at(e.tfinger.x, e.tfinger.y, v);
    // Both events give the same reason, so the pause may be reported twice and is ended by one
    // resume.
    case SDL_APP_WILLENTERBACKGROUND:
    case SDL_APP_DIDENTERBACKGROUND:
        return pause(input_event::background);
    case SDL_APP_DIDENTERFOREGROUND:
        return resume(input_event::background);
    case SDL_WINDOWEVENT:
        switch (e.window.event) {
        case SDL_WINDOWEVENT_FOCUS_LOST:
            return pause(input_event::focus);
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            return resume(input_event::focus);
        case SDL_WINDOWEVENT_MINIMIZED:
        case SDL_WINDOWEVENT_HIDDEN:
            return pause(input_event::minimised);
        case SDL_WINDOWEVENT_RESTORED:
        // Maximising or showing a window can send this resume with no pause before it, so the
        // receiver must accept the end of a reason that does not hold.
        case SDL_WINDOWEVENT_MAXIMIZED:
        case SDL_WINDOWEVENT_SHOWN:
            return resume(input_event::minimised);
        // SDL sends this for every size change, and SDL_WINDOWEVENT_RESIZED only for some and in
        // addition; that one falls to the default, so a change is reported once.
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            return {k::resized, {}, 0};
        case SDL_WINDOWEVENT_CLOSE:
            return {k::quit, {}, 0};
        default:
            return {};
        }
    default:
        return {};
    }
}

} // namespace wj
