// The camera's ten-second colour cycle.

#include "game/platform/display.hpp"
#include "game/presentation/camerascript.hpp"
#include "tests/game/presentation/presentation_world.hpp"

#include <gtest/gtest.h>

namespace wj {
namespace {

TEST(CameraCycle, StepsToColor2AfterTenSecondsAndWrapsFromColor5ToColor1) {
    testing::presentation_world tw;
    const colour start{0.06f, 0.06f, 0.10f, 1.0f};
    const colour cycle[] = {
        {0.13f, 0.13f, 0.16f, 1.0f}, {0.05f, 0.08f, 0.24f, 1.0f}, {0.19f, 0.06f, 0.29f, 1.0f},
        {0.02f, 0.19f, 0.21f, 1.0f}, {0.27f, 0.05f, 0.10f, 1.0f},
    };
    entity& e = tw.w().create_entity("Main Camera");
    auto& cam = e.add<camera>();
    cam.background = start;
    auto& script = e.add<camerascript>();
    script.color1 = cycle[0];
    script.color2 = cycle[1];
    script.color3 = cycle[2];
    script.color4 = cycle[3];
    script.color5 = cycle[4];

    tw.step(); // its first frame; the ten seconds count from here
    tw.run_for(9.9);
    EXPECT_EQ(cam.background, start);
    // Each step is a three-second fade that has ended long before the next step: color2,
    // color3, color4, color5, then color1 and color2 again.
    const int expected[] = {1, 2, 3, 4, 0, 1};
    tw.run_for(3.2);
    for (const int index : expected) {
        EXPECT_EQ(cam.background, cycle[index]) << "color" << index + 1;
        tw.run_for(10.0);
    }
}

} // namespace
} // namespace wj
