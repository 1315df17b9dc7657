// Burst fragments, the praise message and the bobbing marker.

#include "game/platform/animation.hpp"
#include "game/platform/display.hpp"
#include "game/presentation/target.hpp"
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

// Spawns one praise message inside a frame, as a scored ring does.
struct ring_probe : component {
    blueprint message;
    entity_ref made;
    bool done = false;
    void on_frame() override {
        if (!done) {
            made = spawn(message, {0.4f, 2.45f, 0.0f}, {0, 0, 0});
            done = true;
        }
    }
};

TEST(PraiseMessage, IsInvisibleUntilItGrowsInThenRisesAndGoes) {
    testing::presentation_world tw;
    // Drawn at full size and opacity in its template.
    tw.add_asset_template("praise_message.json");
    auto& ring = tw.w().create_entity("ring").add<ring_probe>();
    ring.message = tw.template_named("praise_message");
    tw.step(); // spawned in this frame; the frame is drawn before the message's first frame
    ASSERT_TRUE(ring.made);
    entity& message = *ring.made;
    auto& look = *message.get<sprite>();
    for (const char* when : {"spawning frame", "first frame"}) {
        SCOPED_TRACE(when);
        EXPECT_EQ(message.local_scale(), (vec3{0, 0, 0}));
        EXPECT_EQ(look.tint.a, 0.0f);
        tw.step();
    }
    const int variant = message.get<animator>()->get_int("perfectmessage");
    EXPECT_TRUE(variant >= 1 && variant <= 5) << variant;
    EXPECT_EQ(message.get<animator>()->chosen_art(), "praise_" + std::to_string(variant));
    tw.run_for(0.5);
    EXPECT_GT(look.tint.a, 0.9f);
    tw.run_for(0.5);
    EXPECT_EQ(message.local_scale(), (vec3{1, 1, 1}));
    EXPECT_EQ(message.position(), (vec3{0.4f, 4.2f, 0.0f}));
    EXPECT_LT(look.tint.a, 1.0f);
    tw.run_for(0.75);
    EXPECT_FALSE(ring.made);
}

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
