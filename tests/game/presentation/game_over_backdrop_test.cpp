// The panel behind the game-over board.

#include "game/platform/display.hpp"
#include "game/presentation/game_over_backdrop.hpp"
#include "game/run/Global.hpp"
#include "tests/game/presentation/presentation_world.hpp"

#include <gtest/gtest.h>

namespace wj {
namespace {

// Switches the run-over flag on and off and expects the panel's opacity to follow within one step
// each way.
TEST(GameOverBackdrop, ShowsAsTheSceneDrewItOnlyWhileTheRunIsOver) {
    testing::presentation_world tw;
    entity& board = tw.w().create_entity("Board");
    auto& look = board.add<sprite>();
    // An alpha of 0.9 tells restoring the drawn opacity apart from simply setting 1.
    look.tint = {1.0f, 1.0f, 1.0f, 0.9f};
    board.add<game_over_backdrop>();
    tw.step();
    EXPECT_EQ(look.tint.a, 0.0f);
    Global::gameover = true;
    tw.step();
    EXPECT_EQ(look.tint.a, 0.9f);
    Global::gameover = false;
    tw.step();
    EXPECT_EQ(look.tint.a, 0.0f);
}

} // namespace
} // namespace wj
