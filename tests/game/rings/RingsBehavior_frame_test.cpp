// A ring entity before and during its frames: the random size, the colour cycle, the missed-ring
// test and the scroll with its limit.

#include "tests/game/rings/rings_world.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace wj {
namespace {

// The names decide who is resized. The plain "rings" entity shares the height 12.5 but keeps size
// 1, as does the border with another name and height.
TEST(RingsBehavior, TopRingAndItsBorderTakeTheRandomSizeAtLevelsOneAndThree) {
    for (const std::int32_t level : {0, 1, 2, 3, 4, 5}) {
        testing::rings_world tw;
        Global::level = level;
        entity& top = tw.ring("RingsTop1 Part2", "rings", 12.5f);
        entity& border = tw.ring("RingsBack1 Part2", "ringsborder", 12.5f);
        entity& other_border = tw.ring("RingsBack2", "ringsborder", 13.0f);
        entity& other_part = tw.ring("Rings plain", "rings", 12.5f);
        tw.step();
        const bool resized = level == 1 || level == 3;
        const float s = top.local_scale().x;
        if (resized) {
            // The size is drawn at random, so the test can hold it only to the range from 0.7 to
            // 1.0, not to a value.
            EXPECT_GE(s, 0.7f) << "level " << level;
            EXPECT_LE(s, 1.0f) << "level " << level;
            EXPECT_EQ(top.local_scale(), (vec3{s, s, s})) << "level " << level;
            // Exact equality shows that the border takes the same draw as its part; a second draw
            // of its own would leave the rim out of line with the ring.
            EXPECT_EQ(border.local_scale(), top.local_scale()) << "level " << level;
        } else {
            EXPECT_EQ(s, 1.0f) << "level " << level;
            EXPECT_EQ(border.local_scale().x, 1.0f) << "level " << level;
        }
        EXPECT_EQ(other_border.local_scale().x, 1.0f) << "level " << level;
        EXPECT_EQ(other_part.local_scale().x, 1.0f) << "level " << level;
    }
}

TEST(RingsBehavior, ColourRunsFromGreenAtEvenSecondsToBlueAtOddOnes) {
    testing::rings_world tw;
    entity& ring = tw.ring("ring", "rings", 0.0f);
    struct row {
        double at;
        // Blue rises over one second and falls over the next: 4.75 is 0.75 past an even second, so
        // 0.75, while 1.25 is 0.25 past an odd one, so 1 - 0.25 = 0.75.
        float blue; // the share of blue
    };
    // Frames of 1/8 s land exactly on these times.
    const row rows[] = {{0.0, 0.0f}, {0.5, 0.5f}, {1.0, 1.0f}, {1.25, 0.75f}, {2.0, 0.0f}, {3.0, 1.0f}, {4.75, 0.75f}};
    // An eighth is exact in binary, so the summed game time can be compared with ASSERT_EQ; a step
    // such as 0.1 would drift.
    constexpr float dt = 0.125f;
    tw.step(1, dt); // the first frame runs at time 0
    for (const auto& r : rows) {
        // Time only runs forward, so the rows must stay in ascending order. The row at 0.0 takes
        // no step here, as the frame before the loop has already set its tint.
        while (tw.w().game_time() < r.at) {
            tw.step(1, dt);
        }
        ASSERT_EQ(tw.w().game_time(), r.at);
        const colour c = ring.get<sprite>()->tint;
        EXPECT_EQ(c.r, 0.0f) << "at " << r.at;
        EXPECT_FLOAT_EQ(c.g, 1.0f - r.blue) << "at " << r.at;
        EXPECT_FLOAT_EQ(c.b, r.blue) << "at " << r.at;
        EXPECT_EQ(c.a, 1.0f) << "at " << r.at;
    }
}

TEST(RingsBehavior, UnscoredRingMoreThanEightBelowTheCharacterEndsTheRunOnce) {
    struct row {
        const char* what;
        const char* tag;
        float y;
        bool scored;
        bool ends;
    };
    const float character_y = -5.23f;
    const float eight_below = character_y - 8.0f;
    // The next float below -13.23, the smallest step past the limit. Paired with the row at
    // exactly eight below, it pins the comparison as strict.
    const float just_under = std::nextafter(eight_below, -100.0f);
    const row rows[] = {
        {"part exactly eight below", "rings", eight_below, false, false},
        {"part just more than eight below", "rings", just_under, false, true},
        {"border just more than eight below", "ringsborder", just_under, false, true},
        {"part far below", "rings", -17.0f, false, true},
        {"scored part far below", "rings", -17.0f, true, false},
        {"part above the character", "rings", -2.0f, false, false},
    };
    for (const auto& r : rows) {
        testing::rings_world tw;
        entity& character = tw.character(-4.45f, character_y);
        entity& ring = tw.ring("ring", r.tag, r.y);
        if (r.scored) {
            // Scored before the first frame, so the miss test already finds the part scored when
            // it first runs.
            testing::rings_world::touch(ring, character);
        }
        tw.step(3);
        EXPECT_EQ(Global::gameover, r.ends) << r.what;
        // Three frames have run with the ring still too low, so a count of 1 also shows that later
        // frames do not end the run again.
        EXPECT_EQ(tw.spawned("retry"), r.ends ? 1 : 0) << r.what;
    }
}

TEST(RingsBehavior, MissedRingEndsTheRunOnlyOnceForAllItsEntities) {
    testing::rings_world tw;
    Global::speed = 9.0f;
    entity& character = tw.character(-4.45f, -5.23f);
    (void)character;
    tw.ring("RingsTop1 Part2", "rings", 2.0f, 1.0f);
    tw.ring("RingsBack1 Part2", "ringsborder", 2.0f, 1.0f);
    // From 2.0 to below -13.23 is 15.23 units, about 1.7 s at speed 9. Both entities share a
    // height and so cross the limit in the same frame.
    tw.run_for(2.0);
    EXPECT_TRUE(Global::gameover);
    EXPECT_EQ(tw.spawned("retry"), 1);
    EXPECT_EQ(tw.events("store").size(), 1u); // "last" once; no best at 0
    // A second end would step the counter again and, as every second run asks for an advert, bring
    // it back to 0.
    EXPECT_EQ(Global::PlaySessionCounterBeforeShowingAds, 1);
}

TEST(RingsBehavior, ScrollsWithTheCourseAndGoesOnlyBelowMinusEighteen) {
    struct row {
        float from;
        bool stays;
    };
    // At speed 10, a frame of 0.25 s moves exactly 2.5 down.
    const row rows[] = {{-15.5f, true}, {-15.25f, true}, {-15.75f, false}};
    for (const auto& r : rows) {
        testing::rings_world tw;
        Global::speed = 10.0f;
        entity& ring = tw.ring("ring", "rings", r.from, 0.5f);
        // Kept before the step, because the ring may be destroyed in it and the reference must not
        // be used afterwards.
        const entity_id id = ring.id();
        tw.step(1, 0.25f);
        entity* still = tw.w().find(id);
        // From -15.5 the ring lands on exactly -18 and stays; from -15.75 it lands on -18.25 and
        // goes.
        EXPECT_EQ(still != nullptr, r.stays) << "from " << r.from;
        if (still != nullptr) {
            EXPECT_EQ(still->position(), (vec3{0.5f, r.from - 2.5f, 0.0f})) << "from " << r.from;
        }
    }
}

} // namespace
} // namespace wj
