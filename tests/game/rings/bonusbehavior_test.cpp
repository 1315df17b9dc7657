// The bonus indication: it pops up beside a scored coin, follows the course and goes.

#include "game/platform/display.hpp"
#include "game/run/Global.hpp"
#include "tests/game/rings/pickup_world.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace wj {
namespace {

using testing::pickup_world;

constexpr float dt = 1.0f / 60.0f;

TEST(BonusIndication, PopsUpFollowsTheCourseAndGoesAfterEightTenths) {
    for (const float speed : {0.0f, 9.0f}) {
        SCOPED_TRACE("speed " + std::to_string(speed));
        pickup_world pw;
        Global::speed = speed;
        entity& b = *spawn(pw.tw().template_named("bonus"), {1.0f, 2.0f, 0.0f}, {});
        const entity_id id = b.id();
        const sprite& art = *b.get<sprite>();
        EXPECT_EQ(b.local_scale(), (vec3{0.0f, 0.0f, 0.0f}));
        EXPECT_EQ(art.tint.a, 0.0f);

        float peak = 0.0f;
        float last = 0.0f;
        float alpha = 0.0f;
        float fall = 0.0f;
        for (int i = 0; i < 120; ++i) {
            pw.tw().step(1, dt);
            fall += speed * dt;
            if (pw.tw().w().find(id) == nullptr) {
                break;
            }
            last = b.local_scale().x;
            peak = std::max(peak, last);
            alpha = std::max(alpha, art.tint.a);
            EXPECT_NEAR(b.position().y, 2.0f - fall, 1e-4f);
            EXPECT_EQ(b.position().x, 1.0f);
        }
        // It grows to 1.2 and fades in fully, then shrinks to nothing and goes at 0.8 s.
        ASSERT_EQ(pw.tw().w().find(id), nullptr);
        EXPECT_NEAR(pw.tw().w().game_time(), 0.8, 1e-6);
        EXPECT_GT(peak, 1.19f);
        EXPECT_LE(peak, 1.2f);
        EXPECT_LT(last, 0.05f);
        EXPECT_EQ(alpha, 1.0f);
    }
}

} // namespace
} // namespace wj
