// After a score: the ring part and its border fade and grow away, the border loses its deadly
// colliders at 0.1 s, and both go at 0.4 s.

#include "tests/game/rings/rings_world.hpp"

#include <gtest/gtest.h>

namespace wj {
namespace {

// Frames of 0.05 s: 0.1 s and 0.4 s after the contact fall on frames 2 and 8.
constexpr float dt = 0.05f;

TEST(RingsBehavior, ScoredRingFadesGrowsAndGoesWithItsBorder) {
    testing::rings_world tw;
    entity& part = tw.ring("ring", "rings", 3.0f);
    entity& border = tw.ring("ring border", "ringsborder", 3.0f);
    entity& next_border = tw.ring("next ring border", "ringsborder", 6.0f);
    entity& character = tw.character(0.0f, 3.0f);
    const entity_id part_id = part.id();
    const entity_id border_id = border.id();
    tw.step(1, dt);

    testing::rings_world::touch(part, character);
    EXPECT_EQ(Global::Score, 1);
    EXPECT_FALSE(part.get<polygon_collider>()->enabled());

    tw.step(1, dt); // 0.05 s
    for (entity* e : {&part, &border}) {
        EXPECT_LT(e->get<sprite>()->tint.a, 1.0f) << e->name();
        EXPECT_GT(e->local_scale().x, 1.0f) << e->name();
        EXPECT_NE(e->get<box_collider>() == nullptr, e == &border) << e->name();
    }
    tw.step(1, dt); // 0.1 s: the border can no longer end the run
    EXPECT_EQ(border.get<box_collider>(), nullptr);
    EXPECT_NE(next_border.get<box_collider>(), nullptr);

    tw.step(5, dt); // 0.35 s
    ASSERT_NE(tw.w().find(part_id), nullptr);
    ASSERT_NE(tw.w().find(border_id), nullptr);
    // The fade started over at 0.1 s from where it was, so it is nearly but not quite done.
    EXPECT_GT(part.get<sprite>()->tint.a, 0.0f);
    EXPECT_LT(part.get<sprite>()->tint.a, 0.15f);
    EXPECT_GT(part.local_scale().x, 1.4f);
    EXPECT_LT(part.local_scale().x, 1.5f);

    tw.step(1, dt); // 0.4 s
    EXPECT_EQ(tw.w().find(part_id), nullptr);
    EXPECT_EQ(tw.w().find(border_id), nullptr);
    EXPECT_EQ(next_border.local_scale().x, 1.0f);
    EXPECT_EQ(next_border.get<sprite>()->tint.a, 1.0f);
    EXPECT_FALSE(Global::gameover);
}

TEST(RingsBehavior, ScoredRingWithoutABorderAtItsHeightStaysAsItIs) {
    testing::rings_world tw;
    entity& part = tw.ring("ring", "rings", 3.0f);
    entity& other_border = tw.ring("other ring border", "ringsborder", 4.0f);
    entity& character = tw.character(0.0f, 3.0f);
    tw.step(1, dt);
    testing::rings_world::touch(part, character);
    EXPECT_EQ(Global::Score, 1);
    tw.run_for(1.0, dt);
    EXPECT_FALSE(part.get<polygon_collider>()->enabled());
    EXPECT_EQ(part.local_scale(), (vec3{1.0f, 1.0f, 1.0f}));
    EXPECT_EQ(part.get<sprite>()->tint.a, 1.0f);
    EXPECT_EQ(other_border.local_scale(), (vec3{1.0f, 1.0f, 1.0f}));
    EXPECT_NE(other_border.get<box_collider>(), nullptr);
    EXPECT_FALSE(part.dying());
    EXPECT_FALSE(other_border.dying());
}

} // namespace
} // namespace wj
