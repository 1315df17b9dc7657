// The leap between the walls: where it ends, how a second press steers it, and velocityx.

#include "engine/core/tween_system.hpp"
#include "game/player/cm.hpp"
#include "game/player/register.hpp"
#include "tests/support/test_world.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace wj {
namespace {

constexpr float left_wall = -4.45f;
constexpr float right_wall = 4.45f;
constexpr float resting_height = -5.23f;

class Leap : public ::testing::Test {
protected:
    entity& character(float x) {
        auto& e = tw.w().create_entity("character", "Player");
        e.set_position({x, resting_height, 0.0f});
        e.add<cm>();
        return e;
    }
    void press(entity& e) { tw.w().press_entity(e); }

    testing::test_world tw{register_player_components};
};

TEST_F(Leap, EndsOnTheOtherWallAtRestAndUpright) {
    for (const float from : {left_wall, right_wall}) {
        testing::test_world fresh(register_player_components);
        auto& e = fresh.w().create_entity("character", "Player");
        e.set_position({from, resting_height, 0.0f});
        e.add<cm>();
        fresh.step();
        fresh.w().press_entity(e);
        float highest = resting_height;
        float tilt = 0.0f;
        for (int i = 0; i < 40; ++i) {
            fresh.step();
            highest = std::max(highest, e.local_position().y);
            if (std::abs(e.local_angles().z) > std::abs(tilt)) {
                tilt = e.local_angles().z;
            }
        }
        EXPECT_EQ(e.local_position().x, -from);
        EXPECT_EQ(e.local_position().y, resting_height);
        EXPECT_EQ(e.local_angles(), (vec3{0.0f, 0.0f, 0.0f}));
        // On the way: a hop towards -4.5 and a tilt that leans into the leap.
        EXPECT_GT(highest, -4.6f) << "from " << from;
        EXPECT_LE(highest, -4.5f) << "from " << from;
        EXPECT_GT(std::abs(tilt), 70.0f) << "from " << from;
        EXPECT_EQ(tilt < 0.0f, from < 0.0f) << "from " << from;
        EXPECT_EQ(fresh.w().routine_count(), 0u);
        EXPECT_EQ(fresh.w().tweens().size(), 0u);
    }
}

TEST_F(Leap, HopsAndTiltsForAPauseThenLandsBeforeReachingTheWall) {
    auto& e = character(left_wall);
    tw.step();
    press(e);
    // 0.15 s in: the hop and the tilt, 0.16 s long, are all but done.
    tw.step(9);
    EXPECT_GT(e.local_position().y, -4.55f);
    EXPECT_LT(e.local_angles().z, -70.0f);
    // 0.35 s in: back down and upright after the pause, the sideways move not over yet.
    tw.step(12);
    EXPECT_EQ(e.local_position().y, resting_height);
    EXPECT_EQ(e.local_angles(), (vec3{0.0f, 0.0f, 0.0f}));
    EXPECT_LT(e.local_position().x, right_wall);
    EXPECT_GT(e.local_position().x, 4.0f);
    // 0.37 s in: on the wall.
    tw.step();
    EXPECT_EQ(e.local_position().x, right_wall);
}

TEST_F(Leap, SecondPressHeadsByWhereTheCharacterIsNow) {
    struct row {
        const char* when;
        float second_press_past_x; // pressed again once x has passed this
        float lands_at;
    };
    const row rows[] = {
        {"before the centre line", -3.0f, right_wall},
        {"after the centre line", 1.0f, left_wall},
    };
    for (const auto& r : rows) {
        testing::test_world fresh(register_player_components);
        auto& e = fresh.w().create_entity("character", "Player");
        e.set_position({left_wall, resting_height, 0.0f});
        e.add<cm>();
        fresh.w().press_entity(e);
        int frames = 0;
        while (e.position().x <= r.second_press_past_x && frames < 60) {
            fresh.step();
            ++frames;
        }
        ASSERT_LT(e.position().x, right_wall) << r.when; // still in the air
        fresh.w().press_entity(e);
        fresh.run_for(1.0);
        EXPECT_EQ(e.local_position().x, r.lands_at) << r.when;
        EXPECT_EQ(e.local_position().y, resting_height) << r.when;
        EXPECT_EQ(e.local_angles(), (vec3{0.0f, 0.0f, 0.0f})) << r.when;
    }
}

TEST_F(Leap, PressOnTheCentreLineDoesNothing) {
    auto& e = character(0.0f);
    press(e);
    EXPECT_EQ(tw.w().routine_count(), 0u);
    EXPECT_EQ(tw.w().tweens().size(), 0u);
    tw.run_for(0.6);
    EXPECT_EQ(e.position(), (vec3{0.0f, resting_height, 0.0f}));
    EXPECT_EQ(e.local_angles(), (vec3{0.0f, 0.0f, 0.0f}));
}

TEST_F(Leap, VelocityxTakesTheSignOfTheMoveAndIsZeroAtRest) {
    for (const float from : {left_wall, right_wall}) {
        testing::test_world fresh(register_player_components);
        auto& e = fresh.w().create_entity("character", "Player");
        e.set_position({from, resting_height, 0.0f});
        e.add<cm>();
        fresh.step(3);
        EXPECT_EQ(cm::velocityx, 0.0f);
        fresh.w().press_entity(e);
        // What the frame hook sees is where the tweens left the character in the frame before.
        float seen = e.position().x;
        float seen_before = seen;
        int moving_frames = 0;
        for (int i = 0; i < 40; ++i) {
            fresh.step();
            const bool moved = seen != seen_before;
            moving_frames += moved ? 1 : 0;
            if (moved) {
                EXPECT_EQ(cm::velocityx > 0.0f, from < 0.0f) << "frame " << i << " from " << from;
                EXPECT_NE(cm::velocityx, 0.0f) << "frame " << i << " from " << from;
            } else {
                EXPECT_EQ(cm::velocityx, 0.0f) << "frame " << i << " from " << from;
            }
            seen_before = seen;
            seen = e.position().x;
        }
        EXPECT_GE(moving_frames, 20); // the 0.36 s move at 60 frames a second
        EXPECT_EQ(cm::velocityx, 0.0f);
    }
}

} // namespace
} // namespace wj
