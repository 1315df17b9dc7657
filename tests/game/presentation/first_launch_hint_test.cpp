// The first-launch hints: shown until learnt, learnt once, and kept in the store for the launches
// after.

#include "engine/core/kv_store.hpp"
#include "game/platform/display.hpp"
#include "game/presentation/first_launch_hint.hpp"
#include "game/run/Global.hpp"
#include "tests/game/presentation/presentation_world.hpp"

#include <gtest/gtest.h>

#include <string>

namespace wj {
namespace {

struct hinted {
    testing::presentation_world tw;
    entity* character = nullptr;
    text_display* text = nullptr;

    /// A play scene's first frames on a store that holds `stored` under the hints' key (none
    /// when negative).
    explicit hinted(int stored) {
        if (stored >= 0) {
            tw.store().set_int(first_launch_hint::key, stored);
        }
        entity& cam = tw.w().create_entity("Main Camera");
        cam.add<camera>().main = true;
        cam.get<camera>()->half_height = 9.0f;
        character = &tw.w().create_entity("character", "Player");
        character->set_position({-4.45f, -5.23f, 0.0f});
        entity& hint = tw.w().create_entity("Hint");
        text = &hint.add<text_display>();
        hint.add<first_launch_hint>();
        tw.step();
    }
    int stored() { return tw.store().get_int(first_launch_hint::key, 0); }
};

TEST(FirstLaunchHint, TapToLeapShowsOnTheFirstRunUntilARingIsScored) {
    hinted h(-1);
    EXPECT_EQ(h.text->text(), "Tap to leap");
    // Coins score too, but only a ring teaches the leap.
    Global::Score = 4;
    Global::stars = 2;
    h.tw.step();
    EXPECT_EQ(h.text->text(), "Tap to leap");
    EXPECT_EQ(h.stored(), 0);
    Global::Score = 5;
    h.tw.step();
    EXPECT_EQ(h.text->text(), "");
    EXPECT_EQ(h.stored(), first_launch_hint::tap_learnt);
}

TEST(FirstLaunchHint, ARunThatEndsBeforeARingKeepsTheHintForTheNext) {
    hinted h(-1);
    Global::gameover = true;
    h.tw.step();
    EXPECT_EQ(h.text->text(), "");
    EXPECT_EQ(h.stored(), 0);
}

TEST(FirstLaunchHint, ALaunchAfterTheLeapWasLearntShowsNothing) {
    hinted h(first_launch_hint::tap_learnt);
    h.tw.step(30);
    EXPECT_EQ(h.text->text(), "");
    EXPECT_TRUE(h.tw.trace_events("text").empty());
}

TEST(FirstLaunchHint, FollowTheArrowShowsOnceFromTheFirstArrowInViewUntilItReachesTheCharacter) {
    hinted h(first_launch_hint::tap_learnt);
    entity& arrow = h.tw.w().create_entity("arrow", "arrow");
    arrow.set_position({0.0f, 12.0f, 0.0f});
    h.tw.step();
    EXPECT_EQ(h.text->text(), "") << "an arrow above the screen is not seen yet";
    arrow.set_position({0.0f, 8.5f, 0.0f});
    h.tw.step();
    EXPECT_EQ(h.text->text(), "Follow the arrow");
    EXPECT_EQ(h.stored(), first_launch_hint::tap_learnt | first_launch_hint::arrow_learnt);
    arrow.set_position({0.0f, -5.3f, 0.0f});
    h.tw.step();
    EXPECT_EQ(h.text->text(), "");

    // The next arrow, in this launch or any later one, comes without the hint.
    entity& next = h.tw.w().create_entity("arrow", "arrow");
    next.set_position({0.0f, 8.0f, 0.0f});
    h.tw.step();
    EXPECT_EQ(h.text->text(), "");
    hinted later(h.stored());
    entity& again = later.tw.w().create_entity("arrow", "arrow");
    again.set_position({0.0f, 8.0f, 0.0f});
    later.tw.step();
    EXPECT_EQ(later.text->text(), "");
}

} // namespace
} // namespace wj
