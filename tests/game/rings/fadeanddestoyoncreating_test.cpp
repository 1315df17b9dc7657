// The timed fade-out: an entity fades after two seconds and goes four seconds after its first
// frame, with or without a sprite.

#include "game/platform/display.hpp"
#include "game/rings/fadeanddestoyoncreating.hpp"
#include "tests/game/rings/pickup_world.hpp"

#include <gtest/gtest.h>

namespace wj {
namespace {

using testing::pickup_world;

constexpr float dt = 1.0f / 60.0f;

TEST(FadeOut, FadesAfterTwoSecondsAndGoesFourSecondsAfterItsFirstFrame) {
    for (const bool with_sprite : {true, false}) {
        SCOPED_TRACE(with_sprite ? "with a sprite" : "without a sprite");
        pickup_world pw;
        entity& e = pw.tw().w().create_entity("fading");
        sprite* art = with_sprite ? &e.add<sprite>() : nullptr;
        e.add<fadeanddestoyoncreating>();
        const entity_id id = e.id();
        pw.tw().step(1, dt); // the first frame, at time 0
        pw.tw().run_for(1.95, dt);
        if (art != nullptr) {
            EXPECT_EQ(art->tint.a, 1.0f);
        }
        pw.tw().run_for(1.0, dt);
        if (art != nullptr) {
            EXPECT_GT(art->tint.a, 0.0f);
            EXPECT_LT(art->tint.a, 1.0f);
        }
        pw.tw().run_for(1.0, dt);
        ASSERT_NE(pw.tw().w().find(id), nullptr);
        pw.tw().run_for(0.05 + dt, dt);
        EXPECT_EQ(pw.tw().w().find(id), nullptr);
    }
}

} // namespace
} // namespace wj
