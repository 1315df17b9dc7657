// The bobbing marker: it moves between its two heights, unseen, and keeps its column.

#include "game/platform/display.hpp"
#include "game/presentation/target.hpp"
#include "tests/game/presentation/presentation_world.hpp"

#include <gtest/gtest.h>

namespace wj {
namespace {

TEST(Marker, BobsBetweenItsTwoHeightsUnseenAndKeepsItsColumn) {
    testing::presentation_world tw;
    entity& e = tw.w().create_entity("marker");
    e.set_position({2.0f, 0.5f, 0.0f});
    auto& look = e.add<sprite>();
    e.add<target>();
    tw.step();
    EXPECT_EQ(look.tint.a, 0.0f);
    for (int lap = 0; lap < 3; ++lap) {
        tw.run_for(0.5);
        EXPECT_EQ(e.position(), (vec3{2.0f, -0.7f, 0.0f})) << "lap " << lap;
        tw.run_for(0.5);
        EXPECT_EQ(e.position(), (vec3{2.0f, -1.73f, 0.0f})) << "lap " << lap;
    }
    EXPECT_EQ(look.tint.a, 0.0f);
}

} // namespace
} // namespace wj
