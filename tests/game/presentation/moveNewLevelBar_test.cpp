// The new-level line: the level it brings, raised once before its first frame.

#include "game/platform/scene_graph.hpp"
#include "game/run/Global.hpp"
#include "tests/game/presentation/new_level_line.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace wj {
namespace {

using testing::line_fixture;

// Spawns the line in its first frame hook, as the spawner does, and notes the level every
// per-frame hook of the following frames sees.
struct line_spawner : component {
    blueprint line;
    entity_ref placed;
    std::vector<int> levels_seen;
    void on_frame() override {
        levels_seen.push_back(Global::level);
        if (!placed && levels_seen.size() == 1) {
            placed = spawn(line, {-0.42f, 12.0f, 0.0f}, {0, 0, 0});
        }
    }
};

TEST(NewLevelLine, RaisesTheLevelOnceBeforeItsFirstFrameTouchedOrNot) {
    for (const bool touched : {false, true}) {
        SCOPED_TRACE(touched ? "touched" : "never touched");
        line_fixture f;
        Global::speed = 9.0f;
        auto& spawner = f.tw.w().create_entity("spawner").add<line_spawner>();
        spawner.line = f.tw.template_named("newlevelline");
        f.tw.step(2);
        ASSERT_TRUE(spawner.placed);
        if (touched) {
            testing::deliver_collision(*spawner.placed, f.body("newPlayer"));
        }
        // From 12 at 9 units a second the line is below -13 within three seconds.
        f.tw.run_for(3.0);
        EXPECT_FALSE(spawner.placed);
        ASSERT_GE(spawner.levels_seen.size(), 3u);
        EXPECT_EQ(spawner.levels_seen[0], 0);
        // Already raised in the frame right after the spawn, before any per-frame hook ran.
        for (std::size_t i = 1; i < spawner.levels_seen.size(); ++i) {
            ASSERT_EQ(spawner.levels_seen[i], 1) << "frame " << i;
        }
        EXPECT_EQ(Global::level, 1);
    }
}

} // namespace
} // namespace wj
