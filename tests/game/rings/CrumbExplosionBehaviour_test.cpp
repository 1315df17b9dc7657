// The crumb of a burst: its size and the impulse it flies off with, each drawn within its range.

#include "engine/core/random_source.hpp"
#include "game/platform/physics.hpp"
#include "tests/game/rings/pickup_world.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace wj {
namespace {

using testing::pickup_world;

constexpr float dt = 1.0f / 60.0f;

TEST(Crumb, TakesASizeAndAnImpulseWithinTheirRanges) {
    pickup_world pw;
    engine_random().reseed(5);
    std::vector<entity*> crumbs;
    for (int i = 0; i < 200; ++i) {
        crumbs.push_back(spawn(pw.tw().template_named("crumb"), {0.0f, 0.0f, 0.0f}, {}));
    }
    pw.tw().step(1, dt); // their first frame
    float least_size = 1.0f, most_size = 0.0f, least_force = 0.0f, most_force = 0.0f;
    int same_both_ways = 0;
    for (const entity* c : crumbs) {
        const vec3 s = c->local_scale();
        EXPECT_EQ(s.x, s.y);
        EXPECT_EQ(s.x, s.z);
        EXPECT_GE(s.x, 0.4f);
        EXPECT_LE(s.x, 0.9f);
        const rigid_body& body = *c->get<rigid_body>();
        const float fx = body.velocity.x * body.mass;
        const float fy = body.velocity.y * body.mass;
        for (const float f : {fx, fy}) {
            EXPECT_GE(f, -50.0f - 1e-3f);
            EXPECT_LE(f, 50.0f + 1e-3f);
        }
        least_size = std::min(least_size, s.x);
        most_size = std::max(most_size, s.x);
        least_force = std::min({least_force, fx, fy});
        most_force = std::max({most_force, fx, fy});
        same_both_ways += fx == fy ? 1 : 0;
    }
    // Each crumb draws on its own: the burst spreads over the whole ranges.
    EXPECT_LT(least_size, 0.45f);
    EXPECT_GT(most_size, 0.85f);
    EXPECT_LT(least_force, -45.0f);
    EXPECT_GT(most_force, 45.0f);
    EXPECT_EQ(same_both_ways, 0);
}

} // namespace
} // namespace wj
