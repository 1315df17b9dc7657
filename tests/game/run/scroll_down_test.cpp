// The course's shared downward step: its arithmetic, its despawn limits, and equal heights.

#include "game/run/ArrowBehavior.hpp"
#include "game/run/Global.hpp"
#include "game/run/register.hpp"
#include "game/run/scroll_down.hpp"
#include "tests/support/test_world.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace wj {
namespace {

// Stands for the ring members, which scroll with the lower limit.
struct deep_scroller : component {
    void on_frame() override { scroll_down(self(), -18.0f); }
};

void register_kinds(component_registry& r) {
    register_run_components(r);
    r.add<deep_scroller>("deep_scroller");
}

class ScrollDown : public ::testing::Test {};

TEST_F(ScrollDown, MovesDownBySpeedTimesFrameTimeAndKeepsEqualHeights) {
    testing::test_world tw(register_kinds);
    auto& arrow = tw.w().create_entity("arrow", "arrow");
    arrow.set_position({2.5f, 23.0f, 0.0f});
    arrow.add<ArrowBehavior>();
    auto& ring = tw.w().create_entity("ring", "rings");
    ring.set_position({-1.0f, 23.0f, 0.0f});
    ring.add<deep_scroller>();
    Global::speed = 9.0f;
    tw.step(1, 0.02f);
    // Within the rounding of a height near 23.
    EXPECT_NEAR(23.0f - arrow.position().y, 0.18f, 2e-6f);
    EXPECT_EQ(arrow.position().x, 2.5f);
    EXPECT_EQ(arrow.position().z, 0.0f);
    for (int i = 0; i < 150; ++i) {
        Global::speed = i < 75 ? 9.0f : 12.0f;
        tw.step(1, 0.013f);
        ASSERT_EQ(arrow.position().y, ring.position().y) << "frame " << i;
    }
}

TEST_F(ScrollDown, HeightsStayEqualWhenThePacingRulesChangeTheSpeedMidRun) {
    testing::test_world tw(register_kinds);
    // Course entities made before and after the run state: the pacing rules must not run between
    // their steps, whatever the order of creation.
    auto& arrow = tw.w().create_entity("arrow", "arrow");
    arrow.set_position({-0.3f, 14.0f, 0.0f});
    arrow.add<ArrowBehavior>();
    tw.w().create_entity("run").add<Global>();
    auto& ring = tw.w().create_entity("ring", "rings");
    ring.set_position({-0.04f, 14.0f, 0.0f});
    ring.add<deep_scroller>();
    Global::speed = 9.0f;
    tw.step(); // the run starts: score and level cleared
    struct row {
        std::int32_t score;
        std::int32_t level;
        float speed_after;
    };
    for (const row r : {row{75, 1, 7.5f}, row{125, 2, 8.0f}, row{205, 3, 9.0f}, row{221, 4, 12.0f}}) {
        Global::Score = r.score;
        Global::level = r.level;
        Global::spawn = false;
        tw.step();
        ASSERT_EQ(Global::speed, r.speed_after) << "score " << r.score;
        EXPECT_EQ(arrow.position().y, ring.position().y) << "score " << r.score;
    }
}

TEST_F(ScrollDown, DespawnsOnlyBelowItsLimit) {
    struct row {
        bool arrow; // else a member with the ring limit
        float speed;
        float end_y; // where the frame's step takes it
        bool stays;
    };
    // At speed 10 a frame of 0.25 s is a step of exactly 2.5.
    const row rows[] = {
        {true, 10.0f, -13.0f, true},
        {true, 10.0f, std::nextafter(-13.0f, -20.0f), false},
        {true, 0.0f, -13.0f, true},
        {false, 10.0f, -18.0f, true},
        {false, 10.0f, std::nextafter(-18.0f, -20.0f), false},
        {false, 10.0f, -13.5f, true},
    };
    for (const auto& r : rows) {
        testing::test_world tw(register_kinds);
        const float start_y = r.end_y + (r.speed > 0.0f ? 2.5f : 0.0f);
        ASSERT_EQ(start_y - (r.speed > 0.0f ? 2.5f : 0.0f), r.end_y);
        auto& e = tw.w().create_entity("course");
        e.set_position({0.0f, start_y, 0.0f});
        if (r.arrow) {
            e.add<ArrowBehavior>();
        } else {
            e.add<deep_scroller>();
        }
        const entity_id id = e.id();
        Global::speed = r.speed;
        tw.step(1, 0.25f);
        EXPECT_EQ(tw.w().find(id) != nullptr, r.stays) << (r.arrow ? "arrow" : "ring") << " to " << r.end_y;
        if (r.stays) {
            EXPECT_EQ(e.position().y, r.end_y);
        }
    }
}

} // namespace
} // namespace wj
