// Presses: what lies under the point, and which of the hits the world hands the press to.

#include "game/platform/display.hpp"
#include "tests/engine/physics/physics_world.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace wj {
namespace {

using testing::mover;
using testing::physics_world;
using testing::probe;

TEST(Presses, APressLandsInsideARotatedScaledBoxAndNotJustOutside) {
    // At speed 0 drift_course returns before making anything, so the same checks run first without
    // a moving course and then with nine boxes moving down at 9 units a second.
    for (const float course : {0.0f, -9.0f}) {
        SCOPED_TRACE(course);
        physics_world pw;
        pw.drift_course(course);
        entity& button = pw.make("button", {2, 1, 0});
        button.set_local_angles({0, 0, 30});
        button.set_local_scale({2, 0.5f, 1});
        // Half extents 1.0 along the box's x and 0.25 along its y.
        pw.box(button, {1, 1});
        auto& heard = button.add<probe>();
        struct row {
            vec2 local;
            bool inside;
        };
        // Each row's offset is measured along the box's own axes after scaling, so only the turn
        // and the entity's position are applied to it. For {0.95, 0} the press goes to about (2 +
        // 0.823, 1 + 0.475), just inside the half extent of 1.0.
        const float c = std::cos(30.0f * 3.14159265f / 180.0f);
        const float s = std::sin(30.0f * 3.14159265f / 180.0f);
        // The probe's count is never reset between rows, so it is compared with a running total:
        // 1, 1, 2, 2, 3, 3 over the six rows.
        int expected = 0;
        for (const row r : {row{{0.95f, 0}, true}, row{{1.05f, 0}, false}, row{{0, 0.22f}, true},
                            row{{0, -0.28f}, false}, row{{-0.9f, 0.2f}, true}, row{{-0.9f, 0.3f}, false}}) {
            pw.tw.w().queue_press({2 + c * r.local.x - s * r.local.y, 1 + s * r.local.x + c * r.local.y});
            pw.tw.step();
            expected += r.inside ? 1 : 0;
            EXPECT_EQ(heard.presses, expected) << r.local.x << ", " << r.local.y;
        }
    }
}

TEST(Presses, APressOnNothingPressesNothing) {
    physics_world pw;
    auto& heard = pw.make("button", {0, 0, 0}).add<probe>();
    pw.box(heard.self(), {1, 1});
    // The box reaches only 0.5 from the origin on each axis, so this point misses it.
    pw.tw.w().queue_press({3, 3});
    pw.tw.step();
    EXPECT_EQ(heard.presses, 0);
    // A press that hits nothing still leaves one trace line, with a null name.
    const auto lines = pw.tw.trace_events("press");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("\"name\":null"), std::string::npos);
}

TEST(Presses, TheTopmostEntityTakesThePressAndLaterOnesWinTies) {
    physics_world pw;
    // All the circles share one centre and radius, so only the sprite order and, between equal
    // orders, which was made later can decide.
    auto with_sprite = [&](const std::string& name, int order) -> probe& {
        entity& e = pw.make(name, {0, 0, 0});
        e.add<sprite>().order = order;
        e.add<circle_collider>().radius = 1.0f;
        return e.add<probe>();
    };
    auto& low = with_sprite("low", 1);
    auto& high = with_sprite("high", 7);
    auto& tie = with_sprite("tie", 7);
    // A press area without a sprite sits under everything drawn.
    entity& area = pw.make("area", {0, 0, 0});
    auto& wide = area.add<circle_collider>();
    wide.radius = 30.0f;
    wide.press_only = true;
    auto& heard_by_area = area.add<probe>();
    pw.tw.w().queue_press({0.1f, 0.1f});
    pw.tw.step();
    EXPECT_EQ(tie.presses, 1);
    EXPECT_EQ(high.presses + low.presses + heard_by_area.presses, 0);
    // Two ways of leaving the contest are covered: a disabled collider and an inactive entity.
    // That leaves "low" on top at (0.1, 0.1).
    tie.self().get<circle_collider>()->set_enabled(false);
    high.self().set_active(false);
    pw.tw.w().queue_press({0.1f, 0.1f});
    // This point is about 7.07 from the origin, outside the unit circles but within the area's 30.
    // Both presses are queued before one step, and each finds its own target.
    pw.tw.w().queue_press({5, 5});
    pw.tw.step();
    EXPECT_EQ(low.presses, 1);
    EXPECT_EQ(heard_by_area.presses, 1);
    EXPECT_EQ(tie.presses, 1);
}

TEST(Presses, ATapOnAnUnpressableColliderDrawnOnTopReachesThePressAreaBelow) {
    physics_world pw;
    // The character's press area under a passing ring drawn above it.
    entity& player = pw.make("player", {0, 0, 0});
    player.add<sprite>().order = 5;
    auto& area = player.add<circle_collider>();
    area.radius = 30.0f;
    area.press_only = true;
    auto& heard_by_player = player.add<probe>();
    entity& ring = pw.make("ring", {2, 2, 0});
    ring.add<sprite>().order = 10;
    // The press lands on the centre of this box, which has the higher order, so only the cleared
    // flag lets it through to the player's area.
    pw.box(ring, {1, 2}, true).pressable = false;
    auto& heard_by_ring = ring.add<probe>();
    pw.tw.w().queue_press({2, 2});
    pw.tw.step();
    EXPECT_EQ(heard_by_player.presses, 1);
    EXPECT_EQ(heard_by_ring.presses, 0);
}

TEST(Presses, APressOnlyColliderTakesPressesButMakesNoContacts) {
    physics_world pw;
    entity& player = pw.make("player", {0, 0, 0});
    auto& area = player.add<circle_collider>();
    area.radius = 30.0f;
    area.press_only = true;
    auto& heard_by_player = player.add<probe>();
    entity& coin = pw.make("coin", {3, 3, 0});
    pw.box(coin, {1, 1}, true);
    auto& heard_by_coin = coin.add<probe>();
    // The point is about 4.24 from the player and well away from the coin, while the coin itself
    // lies inside the area's radius, so a contact would be expected but for press_only.
    pw.tw.w().queue_press({3, -3});
    pw.tw.step(3);
    EXPECT_EQ(heard_by_player.presses, 1);
    EXPECT_TRUE(heard_by_player.triggers.empty());
    EXPECT_TRUE(heard_by_coin.triggers.empty());
}

} // namespace
} // namespace wj
