// The burst's fragments: each flies its own way along its right axis and is gone in time.

#include "game/platform/animation.hpp"
#include "game/run/Global.hpp"
#include "tests/game/presentation/presentation_world.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

namespace wj {
namespace {

float dot(vec3 a, vec3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

TEST(Fragments, FlyAlongTheirOwnRightAxisAtTheRunSpeedLessUpToSix) {
    struct row {
        float run_speed;
        float slowest; // world units a second
        float fastest;
    };
    // At a run speed of 0 (after the run has ended) a fragment flies backwards or stands still.
    const row rows[] = {{0.0f, -6.0f, 0.0f}, {9.0f, 3.0f, 9.0f}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.run_speed);
        testing::presentation_world tw;
        tw.add_asset_template("fragment.json");
        Global::speed = r.run_speed;
        const vec3 at{1.0f, -2.0f, 0.0f};
        constexpr float made_with = 30.0f;
        std::vector<entity_ref> fragments;
        for (int i = 0; i < 12; ++i) {
            entity* e = spawn(tw.template_named("fragment"), at, {0, 0, made_with});
            const float s = e->local_scale().x;
            EXPECT_TRUE(s >= 0.7f && s <= 1.0f) << s;
            // The random turn comes on top of the rotation it was made with.
            const float z = e->local_angles().z;
            EXPECT_TRUE(z >= made_with && z <= made_with + 360.0f) << z;
            EXPECT_TRUE(e->get<animator>()->get_bool("nomal"));
            fragments.push_back(e);
        }
        // It flies from 0.05 s to 0.45 s after its creation: 0.4 s of travel.
        tw.run_for(0.6);
        std::set<long> headings;
        for (const auto& f : fragments) {
            ASSERT_TRUE(f);
            const vec3 moved = f->position() - at;
            const float along = dot(moved, f->right());
            EXPECT_GE(along, r.slowest * 0.4f - 0.05f);
            EXPECT_LE(along, r.fastest * 0.4f + 0.05f);
            EXPECT_NEAR(distance(moved, f->right() * along), 0.0f, 1e-3f); // only along its axis
            headings.insert(std::lround(f->local_angles().z));
        }
        EXPECT_GT(headings.size(), 6u); // made alike, they still fly apart
        tw.run_for(0.9);
        for (const auto& f : fragments) {
            EXPECT_FALSE(f); // gone 1.45 s after creation
        }
    }
}

} // namespace
} // namespace wj
