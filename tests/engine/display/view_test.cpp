// The window's picture: 9:16 letterboxing, the fixed-step clock, and input turned into presses.

#include "engine/display/input.hpp"
#include "engine/display/step_clock.hpp"
#include "engine/display/view.hpp"

#include <SDL.h>
#include <gtest/gtest.h>

namespace wj {
namespace {

// The four sizes cover both limits. 540x960 and 1080x1920 fit exactly. 1280x800 is too wide, so
// the height decides and the picture is 450 wide with bars of 415 at the sides. 540x1400 is too
// tall, so the width decides and the picture is 960 high with bars of 220 above and below.
TEST(View, FitsTheLargestNineBySixteenAreaAndMapsBothWays) {
    struct row {
        int w, h;
    };
    for (const row r : {row{540, 960}, row{1080, 1920}, row{1280, 800}, row{540, 1400}}) {
        const view v = make_view(r.w, r.h, {1.0f, -2.0f}, 8.0f);
        EXPECT_NEAR(v.area.w / v.area.h, 9.0f / 16.0f, 1e-3f) << r.w << "x" << r.h;
        // The ratio alone would also accept a smaller picture; touching one pair of window edges
        // makes it the largest.
        EXPECT_TRUE(v.area.w == static_cast<float>(r.w) || v.area.h == static_cast<float>(r.h));
        // Equal bars on both sides, so the picture is centred: 415 * 2 + 450 = 1280.
        EXPECT_NEAR(v.area.x * 2 + v.area.w, static_cast<float>(r.w), 1e-3f);
        EXPECT_NEAR(v.area.y * 2 + v.area.h, static_cast<float>(r.h), 1e-3f);
        // The top left corner of the picture is the camera's top left corner in the world.
        const vec2 corner = v.to_world({v.area.x, v.area.y});
        // The 8 is half the visible height, so half the width is 8 * 9 / 16 = 4.5 and the corner
        // is at (-3.5, 6). World y grows upwards while pixel y grows downwards.
        EXPECT_NEAR(corner.x, 1.0f - 8.0f * 9.0f / 16.0f, 1e-4f);
        EXPECT_NEAR(corner.y, -2.0f + 8.0f, 1e-4f);
        // In the two windows with bars this pixel lies outside the picture, so the round trip also
        // shows that neither mapping clamps.
        const vec2 back = v.to_pixels(v.to_world({17.0f, 33.0f}));
        EXPECT_NEAR(back.x, 17.0f, 1e-3f);
        EXPECT_NEAR(back.y, 33.0f, 1e-3f);
    }
}

TEST(StepClock, RunsTheSameStepsAtAnyRefreshRate) {
    const double dt = 1.0 / 60.0;
    for (double hz : {30.0, 60.0, 144.0, 75.0}) {
        step_clock clock(dt, 4);
        clock.restart(0.0);
        double steps = 0;
        const int draws = static_cast<int>(10.0 * hz);
        for (int i = 1; i <= draws; ++i) {
            // The clock takes absolute times, not intervals. At 30 Hz each draw owes about two
            // steps, below the cap of 4; at 144 Hz many draws owe none.
            steps += clock.due(i / hz);
        }
        // Ten seconds are 600 steps. One step of slack allows for rounding when the last draw
        // falls right on a step boundary.
        EXPECT_NEAR(steps, 10.0 / dt, 1.0) << hz << " Hz";
        EXPECT_EQ(clock.dropped(), 0) << hz << " Hz";
    }
}

TEST(StepClock, AStallRunsAFewStepsAndDropsTheRest) {
    step_clock clock(1.0 / 60.0, 4);
    clock.restart(0.0);
    EXPECT_EQ(clock.due(2.0), 4);
    // Two seconds are 120 steps: 4 run and the other 116 are counted as dropped.
    EXPECT_EQ(clock.dropped(), 116);
    // Nothing of the stall is owed afterwards.
    EXPECT_EQ(clock.due(2.0 + 1.0 / 60.0), 1);
    // Restarting after a pause owes nothing for the time away.
    clock.restart(100.0);
    // Without the restart, the gap of about 98 seconds would count as another stall.
    EXPECT_EQ(clock.due(100.0), 0);
}

// The defaults describe a plain left click from a real mouse; SDL marks clicks made from touches
// through the which field.
SDL_Event mouse_down(int x, int y, Uint8 button = SDL_BUTTON_LEFT, Uint32 which = 0) {
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = button;
    e.button.which = which;
    e.button.x = x;
    e.button.y = y;
    return e;
}

// A nonzero repeat marks the key-downs SDL sends while a key is held.
SDL_Event key_down(SDL_Keycode k, Uint8 repeat = 0) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = k;
    e.key.repeat = repeat;
    return e;
}

SDL_Event window_event(SDL_WindowEventID id) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = static_cast<Uint8>(id);
    return e;
}

TEST(Input, TurnsClicksAndTouchesIntoOnePressInWorldUnits) {
    // A window of 540x960 points on a screen of twice the density.
    const view v = make_view(1080, 1920, {0.0f, 0.0f}, 8.0f);
    const input_translator in;
    // The view is in pixels but mouse positions are in window points, so translate needs the
    // window size to scale between them, here by two.
    auto at = [&](const SDL_Event& e) { return in.translate(e, v, 540, 960); };

    const input_event click = at(mouse_down(405, 240));
    ASSERT_EQ(click.what, input_event::kind::press);
    // Point (405, 240) is pixel (810, 480): three quarters across, halfway from the centre to the
    // right edge at 4.5, and a quarter down, halfway up to the top at 8.
    EXPECT_NEAR(click.at.x, 4.5f * 0.5f, 1e-3f);
    EXPECT_NEAR(click.at.y, 4.0f, 1e-3f);

    SDL_Event finger{};
    finger.type = SDL_FINGERDOWN;
    finger.tfinger.touchId = 3;
    // SDL gives finger positions as fractions of the window, so 0.75 * 540 = 405 and 0.25 * 960 =
    // 240, the same spot as the click.
    finger.tfinger.x = 0.75f;
    finger.tfinger.y = 0.25f;
    const input_event touch = at(finger);
    ASSERT_EQ(touch.what, input_event::kind::press);
    EXPECT_NEAR(touch.at.x, click.at.x, 1e-3f);
    EXPECT_NEAR(touch.at.y, click.at.y, 1e-3f);

    // The copies SDL makes of a touch as a mouse click, and of a click as a touch, are not
    // presses of their own; nor are other buttons.
    EXPECT_EQ(at(mouse_down(405, 240, SDL_BUTTON_LEFT, SDL_TOUCH_MOUSEID)).what, input_event::kind::none);
    finger.tfinger.touchId = SDL_MOUSE_TOUCHID;
    EXPECT_EQ(at(finger).what, input_event::kind::none);
    EXPECT_EQ(at(mouse_down(405, 240, SDL_BUTTON_RIGHT)).what, input_event::kind::none);
}

TEST(Input, IgnoresPressesOnTheBarsBesideThePicture) {
    const view v = make_view(1280, 960, {0.0f, 0.0f}, 8.0f);
    const input_translator in;
    // The picture is 540 wide and spans x from 370 to 910, so 20 falls on the left bar and 640 on
    // the centre.
    EXPECT_EQ(in.translate(mouse_down(20, 480), v, 1280, 960).what, input_event::kind::none);
    EXPECT_EQ(in.translate(mouse_down(640, 480), v, 1280, 960).what, input_event::kind::press);
}

TEST(Input, TurnsKeysAndWindowChangesIntoTheWindowsRequests) {
    const view v = make_view(540, 960, {0.0f, 0.0f}, 8.0f);
    const input_translator in;
    using k = input_event::kind;
    struct row {
        SDL_Event e;
        k what;
        // Says which cause a pause or resume belongs to, so regaining focus can be told apart from
        // being restored; zero for everything else.
        std::uint8_t reason;
    };
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_Event background{};
    background.type = SDL_APP_DIDENTERBACKGROUND;
    const row rows[] = {
        {key_down(SDLK_SPACE), k::action_key, 0},
        {key_down(SDLK_RETURN), k::action_key, 0},
        {key_down(SDLK_KP_ENTER), k::action_key, 0},
        {key_down(SDLK_SPACE, 1), k::none, 0},
        {key_down(SDLK_p), k::pause_key, 0},
        {key_down(SDLK_m), k::mute_key, 0},
        {key_down(SDLK_ESCAPE), k::quit, 0},
        {key_down(SDLK_F11), k::toggle_fullscreen, 0},
        {key_down(SDLK_a), k::none, 0},
        {quit, k::quit, 0},
        {window_event(SDL_WINDOWEVENT_FOCUS_LOST), k::pause, input_event::focus},
        {window_event(SDL_WINDOWEVENT_FOCUS_GAINED), k::resume, input_event::focus},
        {window_event(SDL_WINDOWEVENT_MINIMIZED), k::pause, input_event::minimised},
        {window_event(SDL_WINDOWEVENT_RESTORED), k::resume, input_event::minimised},
        {background, k::pause, input_event::background},
    };
    for (const row& r : rows) {
        const input_event got = in.translate(r.e, v, 540, 960);
        EXPECT_EQ(got.what, r.what) << "event " << r.e.type;
        EXPECT_EQ(got.reason, r.reason) << "event " << r.e.type;
    }
}

} // namespace
} // namespace wj
