// The background fade a touch by the character's follower on the new-level line starts: the
// colour the level picks, only the follower's collision, and the chain's end with its line.

#include "engine/core/tween_system.hpp"
#include "game/platform/display.hpp"
#include "game/platform/physics.hpp"
#include "game/run/Global.hpp"
#include "tests/game/presentation/new_level_line.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace wj {
namespace {

using testing::line_fixture;

constexpr colour start_background{0.06f, 0.06f, 0.10f, 1.0f};
// The colours of the line's template, in field order color1 .. color5.
constexpr colour color1{0.13f, 0.13f, 0.15f, 1.0f};
constexpr colour color2{0.24f, 0.07f, 0.14f, 1.0f};
constexpr colour color3{0.22f, 0.12f, 0.04f, 1.0f};
constexpr colour color5{0.18f, 0.16f, 0.14f, 1.0f};

float gap(colour a, colour b) {
    return std::fabs(a.r - b.r) + std::fabs(a.g - b.g) + std::fabs(a.b - b.b) + std::fabs(a.a - b.a);
}

TEST(NewLevelLine, ATouchAtLevelTwoFadesTheBackgroundToColor3) {
    line_fixture f;
    Global::speed = 0.0f; // the line stays on screen, its chain goes on
    Global::level = 1;
    entity& line = f.place_line();
    ASSERT_EQ(Global::level, 2);
    testing::deliver_collision(line, f.body("newPlayer"));
    f.tw.step();
    EXPECT_EQ(f.cam->background, start_background); // the chain's first wait ends next frame
    // Every lap starts a new fade from where the colour is, so it closes in on color3 steadily.
    const float first = gap(start_background, color3);
    float before = first;
    for (int second = 1; second <= 10; ++second) {
        f.tw.run_for(1.0);
        const float now = gap(f.cam->background, color3);
        ASSERT_LT(now, before) << "after " << second << " s";
        before = now;
    }
    EXPECT_LT(before, 0.1f * first);
}

TEST(NewLevelLine, OnlyACollisionWithTheFollowerRecoloursAndTheLevelPicksTheColour) {
    struct row {
        const char* what;
        int level_before_line;
        const char* body_tag;
        const char* child_tag; // the collider sits on a child with this tag, or on the body
        bool trigger;
        colour heads_for;
    };
    const row rows[] = {
        {"level 1", 0, "newPlayer", "", false, color2},
        {"level 4", 3, "newPlayer", "", false, color5},
        {"level 5 wraps to color1", 4, "newPlayer", "", false, color1},
        {"collider on a child of the follower", 1, "newPlayer", "Player", false, color3},
        {"the character itself", 1, "Player", "", false, start_background},
        {"a coin", 1, "Coin", "", false, start_background},
        {"tag differs in case", 1, "newplayer", "", false, start_background},
        {"a child tagged newPlayer on another body", 1, "Player", "newPlayer", false, start_background},
        {"a trigger contact", 1, "newPlayer", "", true, start_background},
        {"level 0 has no colour", -1, "newPlayer", "", false, start_background},
        {"level 6 has no colour", 5, "newPlayer", "", false, start_background},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        line_fixture f;
        Global::speed = 0.0f;
        Global::level = r.level_before_line;
        entity& line = f.place_line();
        collider& other = f.body(r.body_tag, r.child_tag, r.trigger);
        if (r.trigger) {
            testing::deliver_trigger(line, other);
        } else {
            testing::deliver_collision(line, other);
        }
        f.tw.run_for(10.0);
        if (r.heads_for == start_background) {
            EXPECT_EQ(f.cam->background, start_background);
        } else {
            EXPECT_LT(gap(f.cam->background, r.heads_for), 0.1f * gap(start_background, r.heads_for));
        }
    }
}

TEST(NewLevelLine, ItsFadeChainEndsWhenItFallsBelowTheCourse) {
    line_fixture f;
    Global::speed = 9.0f;
    Global::level = 1;
    entity_ref line = &f.place_line();
    testing::deliver_collision(*line, f.body("newPlayer"));
    f.tw.run_for(1.0);
    EXPECT_GT(f.tw.w().routine_count(), 0u);
    f.tw.run_for(2.0);
    ASSERT_FALSE(line);
    EXPECT_EQ(f.tw.w().routine_count(), 0u);
    // The fades already started run to their end, and nothing follows them.
    f.tw.run_for(3.1);
    const colour settled = f.cam->background;
    EXPECT_EQ(f.tw.w().tweens().size(), 0u);
    f.tw.run_for(2.0);
    EXPECT_EQ(f.cam->background, settled);
    EXPECT_NE(settled, start_background);
}

} // namespace
} // namespace wj
