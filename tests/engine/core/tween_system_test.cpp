// Tweens of each kind, duration 0, and two side by side on one property.

#include "engine/core/tween_system.hpp"
#include "game/platform/display.hpp"
#include "game/platform/tweens.hpp"
#include "tests/support/test_world.hpp"

#include <gtest/gtest.h>

namespace wj {
namespace {

// Starts tweens on entities, sprites and cameras, steps the world, and checks the values they
// leave behind. Each one writes its property as frames pass, lands exactly on its end value and
// then leaves the world's list. The list's size therefore shows which are still running. Several
// may share a property, and the order in which they are applied decides the result.
TEST(TweenSystem, EachKindReachesItsEndValue) {
    testing::test_world tw;
    auto& e = tw.w().create_entity("e");
    e.set_position({1, 2, 0});
    auto& s = e.add<sprite>();
    auto& cam = e.add<camera>();
    tween_scale(e, 1.5f, 0.4f);
    tween_local_x(e, 4.45f, 0.36f);
    tween_local_angles(e, {0, 0, -75}, 0.16f);
    tween_alpha(s, 0.0f, 0.35f);
    tween_background(cam, {0.2f, 0.3f, 0.4f, 1.0f}, 3.0f);
    tw.step(); // a tween begins at its start value
    EXPECT_EQ(e.local_position().x, 1.0f);
    // Outlasts the longest of the five, the 3-second background fade.
    tw.run_for(3.1);
    EXPECT_EQ(e.local_scale(), (vec3{1.5f, 1.5f, 1.5f}));
    EXPECT_EQ(e.local_position().x, 4.45f);
    EXPECT_EQ(e.local_position().y, 2.0f);
    EXPECT_EQ(e.local_angles().z, -75.0f);
    EXPECT_EQ(s.tint.a, 0.0f);
    EXPECT_EQ(cam.background, (colour{0.2f, 0.3f, 0.4f, 1.0f}));
    tween_y(e, 4.2f, 1.0f);
    // Both write the height of the same root. This one is done after 0.16 s, and the other goes on
    // writing until it reaches 4.2.
    tween_local_y(e, -5.23f, 0.16f);
    tw.run_for(1.1);
    EXPECT_EQ(e.position().y, 4.2f); // the world-y tween started first but runs longer
    tween_position(e, {0, -0.7f, 0}, 0.5f);
    tw.run_for(0.6);
    EXPECT_EQ(e.position(), (vec3{0, -0.7f, 0}));
}

// No step is taken: the value must be set within the call, with nothing added to the list.
TEST(TweenSystem, DurationZeroSetsTheEndValueAtOnce) {
    testing::test_world tw;
    auto& e = tw.w().create_entity("e");
    tween_scale(e, 0.0f, 0.0f);
    EXPECT_EQ(e.local_scale(), (vec3{0, 0, 0}));
    EXPECT_EQ(tw.w().tweens().size(), 0u);
}

TEST(TweenSystem, TheLaterOfTwoOnOnePropertyIsAppliedLast) {
    testing::test_world tw;
    auto& e = tw.w().create_entity("e");
    e.set_local_position({-4.45f, -5.23f, 0});
    tween_local_x(e, 4.45f, 0.36f);
    // About 0.1 s into a 0.36 s move, so x has left -4.45 but is still short of 0.
    tw.step(6);
    const float mid = e.local_position().x;
    ASSERT_LT(mid, 0.0f);
    tween_local_x(e, -4.45f, 0.36f); // a second leap before the centre line, back again
    tw.step();
    // The first tween is still pulling right, so only a small drift past mid is allowed.
    EXPECT_LT(e.local_position().x, mid + 1.0f);
    tw.run_for(0.5);
    EXPECT_EQ(e.local_position().x, -4.45f);
}

TEST(TweenSystem, TurnTheShorterWayAndEndWithTheirEntity) {
    testing::test_world tw;
    auto& e = tw.w().create_entity("e");
    e.set_local_angles({0, 0, 170});
    // From 170 up to 190, which is the same direction as -170, is 20 degrees; the other way is
    // 340. Halfway must therefore read above 170.
    tween_local_angles(e, {0, 0, -170}, 1.0f);
    tw.run_for(0.5);
    EXPECT_GT(e.local_angles().z, 170.0f); // through 180, not back through 0
    destroy(e);
    // The entity goes only at the end of the frame, and its tween goes with it.
    tw.step();
    EXPECT_EQ(tw.w().tweens().size(), 0u);
}

TEST(TweenSystem, EndedTweensLeaveTheOthersToTheirOwnEntities) {
    testing::test_world tw;
    auto& brief = tw.w().create_entity("brief");
    auto& gone = tw.w().create_entity("gone");
    auto& kept = tw.w().create_entity("kept");
    auto& look = kept.add<sprite>();
    look.tint.a = 1.0f;
    // Six tweens on one property, lasting 0.05 s to 0.3 s. The last one started also runs longest,
    // so x must end at 6.
    for (int i = 1; i <= 6; ++i) {
        tween_local_x(brief, static_cast<float>(i), 0.05f * static_cast<float>(i));
    }
    tween_scale(gone, 3.0f, 1.0f);
    tween_alpha(look, 0.0f, 1.0f);
    tween_local_y(kept, 5.0f, 1.0f);
    EXPECT_EQ(tw.w().tweens().size(), 9u);
    tw.run_for(0.35); // the brief ones have ended, and the list has closed up behind them
    // Only the three 1-second tweens remain, and each must still act on its own target after
    // moving within the list.
    EXPECT_EQ(tw.w().tweens().size(), 3u);
    EXPECT_EQ(brief.local_position().x, 6.0f);
    destroy(gone);
    tw.step();
    EXPECT_EQ(tw.w().tweens().size(), 2u);
    // A little over a third of the fade has passed, so alpha must lie strictly between its two
    // ends.
    EXPECT_GT(look.tint.a, 0.0f);
    EXPECT_LT(look.tint.a, 1.0f);
    tw.run_for(0.7);
    EXPECT_EQ(look.tint.a, 0.0f);
    EXPECT_EQ(kept.local_position().y, 5.0f);
    EXPECT_EQ(tw.w().tweens().size(), 0u);
}

} // namespace
} // namespace wj
