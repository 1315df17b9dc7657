// The easing curves: each runs from exactly 0 to exactly 1 and never turns back on the way.

#include "engine/core/easing.hpp"

#include <gtest/gtest.h>

namespace wj {
namespace {

struct curve {
    const char* name;
    float (*at)(float);
    /// An ease-out is ahead of the straight line everywhere between its ends.
    bool ahead;
};

const curve curves[] = {
    {"ease_out_quad", ease_out_quad, true},
};

TEST(Easing, RunsFromZeroToOneWithoutTurningBack) {
    constexpr int samples = 1000;
    for (const curve& c : curves) {
        EXPECT_EQ(c.at(0.0f), 0.0f) << c.name;
        EXPECT_EQ(c.at(1.0f), 1.0f) << c.name;
        float before = c.at(0.0f);
        for (int i = 1; i < samples; ++i) {
            const float t = static_cast<float>(i) / samples;
            const float v = c.at(t);
            EXPECT_GE(v, before) << c.name << " at " << t;
            EXPECT_LE(v, 1.0f) << c.name << " at " << t;
            if (c.ahead) {
                EXPECT_GT(v, t) << c.name << " at " << t;
            }
            before = v;
        }
    }
}

} // namespace
} // namespace wj
