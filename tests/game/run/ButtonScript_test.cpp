// The start and retry control: it loads the play scene and starts the run at speed 9.

#include "game/run/ButtonScript.hpp"
#include "game/run/Global.hpp"
#include "game/run/register.hpp"
#include "tests/support/test_world.hpp"

#include <gtest/gtest.h>

namespace wj {
namespace {

TEST(ButtonScript, PressLoadsThePlaySceneAndStartsTheRunAtSpeedNine) {
    testing::test_world tw(register_run_components);
    tw.add_scene(R"({"scene": "MainMenu", "entities": [{"name": "start", "components": [{"type": "ButtonScript"}]}]})");
    tw.add_scene(R"({"scene": "walljump", "entities": [{"name": "field"}]})");
    tw.load("MainMenu");
    // The run before ended above 220 points.
    Global::speed = 0.0f;
    Global::gameover = true;
    Global::Score = 230;
    Global::PlaySessionCounterBeforeShowingAds = 1;
    auto* button = find_first_active<ButtonScript>();
    ASSERT_NE(button, nullptr);
    tw.w().press_entity(button->self());
    EXPECT_EQ(Global::speed, 9.0f);
    EXPECT_FALSE(Global::gameover);
    // The load waits for the end of the frame; the run fields are the new scene's to clear.
    EXPECT_EQ(tw.w().scene_name(), "MainMenu");
    EXPECT_EQ(Global::Score, 230);
    EXPECT_EQ(Global::PlaySessionCounterBeforeShowingAds, 1);
    tw.step();
    EXPECT_EQ(tw.w().scene_name(), "walljump");
    EXPECT_EQ(Global::speed, 9.0f);
    EXPECT_FALSE(Global::gameover);
}

} // namespace
} // namespace wj
