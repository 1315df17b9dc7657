// The window loop with a real SDL window, driven by events pushed into SDL: presses, the space
// bar, pausing, quitting and cards over the game. The window lives on SDL's offscreen video
// driver, so no window system sends focus changes of its own (other tests' windows would);
// skipped where SDL cannot start that driver.

#include "tests/engine/display/offscreen.hpp"

#include "engine/display/window_loop.hpp"
#include "game/platform/display.hpp"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace wj::testing {
namespace {

class WindowLoop : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_RENDER_DRIVER", "software", 1);
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            GTEST_SKIP() << "SDL cannot start its offscreen video driver: " << SDL_GetError();
        }
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        entity& c = tw.w().create_entity("Main Camera");
        auto& cam = c.add<camera>();
        cam.main = true;
        cam.half_height = 8.0f;
        entity& player = tw.w().create_entity("character", "Player");
        player.set_position({-3.5f, -4.0f, 0.0f});

        settings.assets_dir = assets_dir();
        game.scene = &tw.w();
        game.step = [this] {
            tw.step();
            ++steps;
        };
        game.press = [this](vec2 at) { presses.push_back(at); };
        game.key = [this](player_key k) { keys.push_back(k); };
        game.away = [this](const char* reason) { away.emplace_back(reason); };
        game.save = [this] { ++saves; };
        game.finished = [] { return false; };
        loop = std::make_unique<window_loop>(settings, game);
        // Let the window settle: whatever the window system says on opening is past.
        for (int i = 0; i < 3; ++i) {
            loop->frame();
        }
        steps = 0;
        saves = 0;
        presses.clear();
        keys.clear();
        away.clear();
    }

    void TearDown() override { loop.reset(); }

    static void push(SDL_Event e) { SDL_PushEvent(&e); }
    static void finger(float x, float y) {
        SDL_Event e{};
        e.type = SDL_FINGERDOWN;
        e.tfinger.touchId = 1;
        e.tfinger.x = x;
        e.tfinger.y = y;
        push(e);
    }
    static void window_event(SDL_WindowEventID id) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = static_cast<Uint8>(id);
        push(e);
    }
    static void key(SDL_Keycode k) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = k;
        push(e);
    }

    test_world tw;
    window_settings settings;
    window_game game;
    std::unique_ptr<window_loop> loop;
    int steps = 0;
    int saves = 0;
    std::vector<vec2> presses;
    std::vector<player_key> keys;
    std::vector<std::string> away;
};

TEST_F(WindowLoop, HandsTouchesToTheGameAsPressesAndKeysAsKeys) {
    finger(0.5f, 0.25f);
    ASSERT_TRUE(loop->frame());
    ASSERT_EQ(presses.size(), 1u);
    EXPECT_NEAR(presses[0].x, 0.0f, 0.05f);
    EXPECT_NEAR(presses[0].y, 4.0f, 0.05f);

    for (SDL_Keycode k : {SDLK_SPACE, SDLK_RETURN, SDLK_p, SDLK_m}) {
        key(k);
    }
    loop->frame();
    EXPECT_EQ(keys,
              (std::vector<player_key>{player_key::action, player_key::action, player_key::pause, player_key::mute}));
    // The window picks no place in the game for a key: that is the game's to decide.
    EXPECT_EQ(presses.size(), 1u);
}

TEST_F(WindowLoop, PausesWhenFocusIsLostAndSavesThenResumesWithoutCatchingUp) {
    window_event(SDL_WINDOWEVENT_FOCUS_LOST);
    loop->frame();
    EXPECT_TRUE(loop->paused());
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(away, std::vector<std::string>{"focus"});
    steps = 0;
    SDL_Delay(150);
    for (int i = 0; i < 3; ++i) {
        loop->frame();
    }
    EXPECT_EQ(steps, 0);
    // Minimised as well: both must be over before the game runs again.
    window_event(SDL_WINDOWEVENT_MINIMIZED);
    window_event(SDL_WINDOWEVENT_FOCUS_GAINED);
    loop->frame();
    EXPECT_TRUE(loop->paused());
    EXPECT_EQ(away, std::vector<std::string>{"focus"}) << "one absence, one time away";
    window_event(SDL_WINDOWEVENT_RESTORED);
    loop->frame();
    EXPECT_FALSE(loop->paused());
    // The 150 ms away are not owed: the first draws after resuming run a step or so each.
    SDL_Delay(20);
    loop->frame();
    EXPECT_LE(steps, 3);
}

// Opening a window may report it hidden and shown again before anything was drawn; and a window
// hidden and shown again between two frames never was away. Neither pauses the game.
TEST_F(WindowLoop, OnlyAnAbsenceThatLastsPastItsBatchOfEventsAfterTheFirstPicturePauses) {
    loop.reset();
    loop = std::make_unique<window_loop>(settings, game);
    window_event(SDL_WINDOWEVENT_HIDDEN);
    window_event(SDL_WINDOWEVENT_FOCUS_LOST);
    loop->frame();
    window_event(SDL_WINDOWEVENT_SHOWN);
    window_event(SDL_WINDOWEVENT_FOCUS_GAINED);
    loop->frame();
    EXPECT_FALSE(loop->paused());
    EXPECT_TRUE(away.empty());

    window_event(SDL_WINDOWEVENT_HIDDEN);
    window_event(SDL_WINDOWEVENT_SHOWN);
    loop->frame();
    EXPECT_FALSE(loop->paused());
    EXPECT_TRUE(away.empty());
    EXPECT_EQ(saves, 0);

    window_event(SDL_WINDOWEVENT_HIDDEN);
    loop->frame();
    EXPECT_TRUE(loop->paused());
    EXPECT_EQ(away, std::vector<std::string>{"minimised"});
    EXPECT_EQ(saves, 1);
}

TEST_F(WindowLoop, QuittingSavesTheStoreAndEndsTheLoop) {
    key(SDLK_ESCAPE);
    EXPECT_FALSE(loop->frame());
    EXPECT_EQ(saves, 1);
}

TEST_F(WindowLoop, ACardOverTheGameTakesPressesAndItsCloseControlClosesIt) {
    bool shown = true;
    bool can_close = false;
    int closed = 0;
    display_top_layer().cards = [&] {
        std::vector<top_layer_card> cards;
        if (shown) {
            top_layer_card c;
            c.art = "advert_card";
            c.closable = can_close;
            c.close = [&] {
                ++closed;
                shown = false;
            };
            cards.push_back(c);
        }
        return cards;
    };
    loop->frame();
    finger(0.5f, 0.5f);
    key(SDLK_SPACE);
    loop->frame();
    EXPECT_TRUE(presses.empty());
    EXPECT_TRUE(keys.empty());
    EXPECT_EQ(closed, 0);

    can_close = true;
    loop->frame();
    const auto close = loop->picture().close_control();
    ASSERT_TRUE(close.has_value());
    const view& v = loop->picture().last_view();
    finger((close->x + close->w * 0.5f) / static_cast<float>(v.output_width),
           (close->y + close->h * 0.5f) / static_cast<float>(v.output_height));
    loop->frame();
    EXPECT_EQ(closed, 1);
    EXPECT_TRUE(presses.empty());
    // Once the card can close, Space closes it as its close control would.
    shown = true;
    loop->frame();
    key(SDLK_SPACE);
    loop->frame();
    EXPECT_EQ(closed, 2);
    EXPECT_TRUE(keys.empty());
    shown = false;

    // With the card gone, presses reach the game again, through the services' own hook first.
    int seen_by_hook = 0;
    display_top_layer().press = [&](vec2) { return ++seen_by_hook == 1; };
    finger(0.5f, 0.5f);
    loop->frame();
    finger(0.5f, 0.5f);
    loop->frame();
    EXPECT_EQ(seen_by_hook, 2);
    EXPECT_EQ(presses.size(), 1u);
}

TEST_F(WindowLoop, AStripTakesNoPressAndACoverTakesEveryPressForItsOwner) {
    std::vector<top_layer_card> shown;
    display_top_layer().cards = [&] { return shown; };
    top_layer_card strip;
    strip.place = card_place::bottom_strip;
    strip.text = "Sponsored";
    shown = {strip};
    loop->frame();
    finger(0.5f, 0.97f); // on the strip itself
    key(SDLK_SPACE);
    loop->frame();
    EXPECT_EQ(presses.size(), 1u);
    EXPECT_EQ(keys, std::vector<player_key>{player_key::action});

    std::vector<vec2> covered;
    top_layer_card cover;
    cover.place = card_place::whole;
    cover.text = "Paused";
    cover.pressed = [&](vec2 at) { covered.push_back(at); };
    shown = {strip, cover};
    loop->frame();
    finger(0.5f, 0.25f);
    key(SDLK_SPACE);
    loop->frame();
    EXPECT_EQ(presses.size(), 1u);
    ASSERT_EQ(covered.size(), 1u);
    EXPECT_NEAR(covered[0].y, 4.0f, 0.05f);
    // Space under a cover is the game's: it resumes.
    EXPECT_EQ(keys, (std::vector<player_key>{player_key::action, player_key::action}));
}

TEST_F(WindowLoop, ClosingOrFailingToOpenLeavesNothingOfTheWindowBehind) {
    loop.reset();
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u) << "a closed window stops SDL's video";

    // SDL starts and the window opens, but there is nothing to draw with.
    settings.assets_dir = "/nonexistent/walljump-assets";
    EXPECT_THROW(window_loop(settings, game), std::exception);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u) << "a window that failed to open stops SDL's video";

    // And a window opens as before.
    settings.assets_dir = assets_dir();
    loop = std::make_unique<window_loop>(settings, game);
    EXPECT_TRUE(loop->frame());
}

// The message of the display_error opening a window throws, or "" when it opens.
std::string opening_failure(const window_settings& settings, const window_game& game, video_start* started) {
    try {
        window_loop opened(settings, game, started);
    } catch (const display_error& e) {
        return e.what();
    }
    return "";
}

TEST_F(WindowLoop, AVideoStartedBesideTheCallersOwnStartOpensTheWindowOrFailsTheSameWay) {
    loop.reset();
    {
        video_start started;
        loop = std::make_unique<window_loop>(settings, game, &started);
    }
    EXPECT_TRUE(loop->frame()) << "the window outlives the start it was opened with";
    loop.reset();
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);

    { video_start never_taken; }
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u) << "a start no window took stops SDL's video again";

    setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
    const std::string alone = opening_failure(settings, game, nullptr);
    video_start started;
    const std::string beside = opening_failure(settings, game, &started);
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    EXPECT_NE(alone, "");
    EXPECT_EQ(beside, alone);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
}

} // namespace
} // namespace wj::testing
