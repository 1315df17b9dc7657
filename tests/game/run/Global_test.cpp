// The pacing rules at their bounds, the level handshake, and the run start of the play scene.

#include "game/run/Global.hpp"
#include "game/run/register.hpp"
#include "tests/support/test_world.hpp"

#include <gtest/gtest.h>

namespace wj {
namespace {

class GlobalTest : public ::testing::Test {
protected:
    void SetUp() override {
        tw.w().create_entity("run").add<Global>();
        tw.step(); // the first frame clears the run fields
    }

    testing::test_world tw{register_run_components};
};

TEST_F(GlobalTest, PacingRulesAtTheirBounds) {
    struct row {
        std::int32_t score;
        std::int32_t level;
        bool raised;
        bool gameover;
        float speed_before;
        bool request_after;
        float speed_after;
    };
    const row rows[] = {
        {40, 0, false, false, 9.0f, false, 9.0f},
        {41, 0, false, false, 9.0f, true, 9.0f},
        {49, 0, false, false, 9.0f, true, 9.0f},
        {50, 0, false, false, 9.0f, false, 9.0f},
        {70, 1, false, false, 9.0f, false, 9.0f},
        {71, 1, false, false, 9.0f, true, 7.5f},
        {89, 1, false, false, 9.0f, true, 7.5f},
        {121, 2, false, false, 7.5f, true, 8.0f},
        {139, 2, false, false, 7.5f, true, 8.0f},
        {201, 3, false, false, 8.0f, true, 9.0f},
        {219, 3, false, false, 8.0f, true, 9.0f},
        {220, 3, false, false, 8.0f, false, 8.0f},
        {221, 3, false, false, 8.0f, false, 12.0f},
        {500, 4, false, false, 9.0f, false, 12.0f},
        // A band fires only at the level it needs.
        {45, 1, false, false, 9.0f, false, 9.0f},
        {75, 0, false, false, 9.0f, false, 9.0f},
        {75, 2, false, false, 9.0f, false, 9.0f},
        {210, 4, false, false, 9.0f, false, 9.0f},
        // A raised request blocks every band; only 221 and more still sets the speed.
        {75, 1, true, false, 9.0f, true, 9.0f},
        {230, 4, true, false, 9.0f, true, 12.0f},
        // The rules do not look at the end of the run: the death sequence's 0 is overwritten.
        {230, 4, false, true, 0.0f, false, 12.0f},
        {45, 0, false, true, 0.0f, true, 0.0f},
    };
    for (const auto& r : rows) {
        Global::Score = r.score;
        Global::level = r.level;
        Global::spawn = r.raised;
        Global::gameover = r.gameover;
        Global::speed = r.speed_before;
        tw.step();
        EXPECT_EQ(Global::spawn, r.request_after) << "score " << r.score << " level " << r.level;
        EXPECT_EQ(Global::speed, r.speed_after) << "score " << r.score << " level " << r.level;
        EXPECT_EQ(Global::level, r.level);
    }
}

TEST_F(GlobalTest, EachLevelIsRequestedOnceThroughTheHandshake) {
    Global::speed = 9.0f;
    Global::Score = 45;
    tw.step();
    ASSERT_TRUE(Global::spawn);
    // The spawner has not placed the line yet: the request stays as it is, frame after frame.
    Global::Score = 75;
    tw.step(3);
    EXPECT_TRUE(Global::spawn);
    EXPECT_EQ(Global::speed, 9.0f);
    // The spawner places the line and clears the flag; the line raises the level.
    Global::spawn = false;
    Global::level = 1;
    tw.step();
    EXPECT_TRUE(Global::spawn);
    EXPECT_EQ(Global::speed, 7.5f);
    // A score that jumped over the next band while its request was pending never raises it.
    Global::spawn = false;
    Global::level = 2;
    Global::Score = 150;
    tw.step(5);
    EXPECT_FALSE(Global::spawn);
    EXPECT_EQ(Global::speed, 7.5f);
    EXPECT_EQ(Global::level, 2);
}

TEST(Global, PlaySceneStartClearsTheRunButNotSpeedOrAdvertCounter) {
    testing::test_world tw(register_run_components);
    Global::PlaySessionCounterBeforeShowingAds = 1;
    Global::speed = 9.0f;
    Global::Score = 17;
    Global::stars = 3;
    Global::level = 2;
    Global::spawn = true;
    tw.w().create_entity("run").add<Global>();
    tw.step();
    EXPECT_EQ(Global::Score, 0);
    EXPECT_EQ(Global::stars, 0);
    EXPECT_EQ(Global::level, 0);
    EXPECT_FALSE(Global::spawn);
    EXPECT_EQ(Global::speed, 9.0f);
    EXPECT_EQ(Global::PlaySessionCounterBeforeShowingAds, 1);
}

TEST(Global, EachWorldKeepsARunStateOfItsOwnAndANewOneStartsFresh) {
    auto first = std::make_unique<testing::test_world>(register_run_components);
    Global::Score = 17;
    Global::speed = 12.0f;
    {
        testing::test_world second(register_run_components);
        second.w().make_current();
        EXPECT_EQ(Global::Score, 0);
        EXPECT_EQ(Global::speed, 7.0f);
        Global::Score = 3;
        first->w().make_current();
        EXPECT_EQ(Global::Score, 17);
    }
    EXPECT_EQ(Global::speed, 12.0f);
    first.reset();
    testing::test_world third(register_run_components);
    EXPECT_EQ(Global::Score, 0);
    EXPECT_FALSE(Global::gameover);
}

} // namespace
} // namespace wj
