// Bodies and fixtures kept in step with the entities: colliders taken out of play, put back,
// grown in place, and outlines that cannot be used.

#include "game/platform/tweens.hpp"
#include "tests/engine/physics/physics_world.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace wj {
namespace {

using testing::mover;
using testing::physics_world;
using testing::probe;

TEST(Contacts, DisabledDestroyedAndInactiveCollidersReportNothing) {
    enum class how { disabled, destroyed, inactive };
    for (const how h : {how::disabled, how::destroyed, how::inactive}) {
        SCOPED_TRACE(static_cast<int>(h));
        physics_world pw;
        entity& coin = pw.make("coin", {0, 0, 0});
        pw.box(coin, {1, 1}, true);
        auto& heard = coin.add<probe>();
        entity& player = pw.make("player", {3, 0, 0});
        auto& player_box = pw.box(player, {1, 1});
        pw.tw.step();
        // Moved in and taken out of play within the same frame, before the step.
        player.set_position({0.2f, 0, 0});
        switch (h) {
        case how::disabled:
            player_box.set_enabled(false);
            break;
        case how::destroyed:
            destroy(player_box);
            break;
        case how::inactive:
            player.set_active(false);
            break;
        }
        pw.tw.step(3);
        EXPECT_TRUE(heard.triggers.empty());
        if (h == how::disabled) {
            // Switched on again inside the trigger, it begins a contact then.
            player_box.set_enabled(true);
            pw.tw.step(3);
            ASSERT_EQ(heard.triggers.size(), 1u);
            EXPECT_EQ(heard.triggers[0].other, &player_box);
        }
    }
}

TEST(Contacts, ACopyTakenFromAPoolStartsWhereItIsPutWithoutSweepingThere) {
    physics_world pw;
    entity& ring = pw.make("ring", {0, 0, 0});
    pw.box(ring, {2, 0.2f}, true);
    auto& heard = ring.add<probe>();
    entity& coin = pw.make("coin", {0, 6, 0});
    pw.box(coin, {0.7f, 0.7f}, true);
    coin.set_active(false);
    pw.tw.step(2);
    // Handed out across the ring from where it waited, in one frame.
    coin.set_position({0, -6, 0});
    coin.set_active(true);
    pw.tw.step(2);
    EXPECT_TRUE(heard.triggers.empty());
}

TEST(Contacts, AColliderMovedIntoATriggerBeginsOnceWhileItStaysInside) {
    for (const float course : {0.0f, -9.0f}) {
        SCOPED_TRACE(course);
        physics_world pw;
        pw.drift_course(course);
        entity& ring = pw.make("ring", {0, 0, 0});
        pw.box(ring, {2, 0.4f}, true);
        auto& heard = ring.add<probe>();
        entity& player = pw.make("player", {-3, 0, 0});
        pw.box(player, {0.5f, 0.5f});
        auto& m = player.add<mover>();
        m.velocity = {3, 0, 0};
        pw.tw.run_for(1.0);
        // Inside since about 0.58 s: wander inside, then rest long enough for Box2D to fall asleep,
        // and let the trigger grow around it.
        EXPECT_EQ(heard.triggers.size(), 1u);
        m.velocity = {0.2f, 0.05f, 0};
        pw.tw.run_for(0.5);
        m.velocity = {};
        pw.tw.run_for(2.0);
        tween_scale(ring, 1.5f, 0.4f);
        pw.tw.run_for(1.0);
        EXPECT_EQ(heard.triggers.size(), 1u);
        // Out and back in is a second contact.
        player.set_position({-5, 0, 0});
        pw.tw.step(2);
        player.set_position({0, 0, 0});
        pw.tw.step(2);
        EXPECT_EQ(heard.triggers.size(), 2u);
    }
}

// Overlay entities are numbered far above the others and stand among them in the world's list:
// colliders that come later to the entities on either side of one, or on new entities, all
// take part.
TEST(Colliders, CollidersAddedLaterAroundAnOverlayEntityAllMakeContacts) {
    physics_world pw;
    pw.tw.add_scene(R"({"scene": "s", "entities": [{"name": "before", "position": [-3, 0, 0]},
        {"name": "hint", "overlay": true}, {"name": "after", "position": [3, 0, 0]}]})");
    pw.tw.load("s");
    entity& player = pw.make("player", {0, 6, 0});
    pw.box(player, {0.5f, 0.5f});
    pw.tw.step(2);
    auto named = [&pw](const std::string& name) -> entity* {
        for (const auto& e : pw.tw.w().entities()) {
            if (e->name() == name) {
                return e.get();
            }
        }
        return nullptr;
    };
    entity* before = named("before");
    entity* after = named("after");
    ASSERT_TRUE(before && after);
    entity& newcomer = pw.make("newcomer", {6, 0, 0});
    for (entity* e : {before, after, &newcomer}) {
        pw.box(*e, {1, 1}, true);
        e->add<probe>();
    }
    pw.tw.step(2);
    for (entity* e : {before, after, &newcomer}) {
        SCOPED_TRACE(e->name());
        player.set_position(e->position());
        pw.tw.step(2);
        EXPECT_EQ(e->get<probe>()->triggers.size(), 1u);
    }
}

// The stage looks for new colliders only on frames that change the world's entities: a collider
// given to an entity already in play, on a frame that makes and ends nothing, is such a change.
TEST(Colliders, AColliderGivenToAnEntityInPlayTakesPartThoughNoEntityIsMade) {
    physics_world pw;
    entity& player = pw.make("player", {0, 6, 0});
    pw.box(player, {0.5f, 0.5f});
    entity& ring = pw.make("ring", {3, 0, 0});
    pw.tw.step(3);
    pw.box(ring, {1, 1}, true);
    ring.add<probe>();
    pw.tw.step(1);
    player.set_position(ring.position());
    pw.tw.step(2);
    EXPECT_EQ(ring.get<probe>()->triggers.size(), 1u);
}

TEST(Colliders, AColliderTakesTheRigidBodyItsParentGainsOrLosesInPlay) {
    // Rigid bodies made and ended on entities with nothing to meet (a burst's crumbs) must not
    // hide one given to, or taken from, the parent of a collider already in play.
    physics_world pw;
    entity& body = pw.make("body", {3, 0, 0});
    entity& part = pw.make("part", {0, 0, 0});
    part.set_parent(&body);
    part.set_local_position({-3, 0, 0});
    pw.box(part, {1, 1});
    entity& line = pw.make("line", {0, 40, 0});
    pw.box(line, {4, 0.3f});
    auto& heard = line.add<probe>();
    const auto touch_again = [&] {
        line.set_position({0, 40, 0});
        pw.tw.step(2);
        line.set_position({0, 0.4f, 0});
        pw.tw.step(2);
        return heard.collisions.empty() ? std::string() : heard.collisions.back().body_name;
    };
    pw.tw.step(1);
    EXPECT_EQ(touch_again(), "part");
    pw.make("crumb", {9, 0, 0}).add<rigid_body>();
    auto& rb = body.add<rigid_body>();
    rb.kind = body_kind::kinematic;
    pw.make("crumb", {-9, 0, 0}).add<rigid_body>();
    EXPECT_EQ(touch_again(), "body");
    destroy(rb);
    pw.make("crumb", {9, 9, 0}).add<rigid_body>();
    EXPECT_EQ(touch_again(), "part");
    EXPECT_EQ(heard.collisions.size(), 3u);
}

TEST(Colliders, UnusableOutlinesAreReportedWithTheirEntity) {
    physics_world pw;
    entity& e = pw.make("ring part", {0, 0, 0});
    auto& too_many = e.add<polygon_collider>();
    for (int i = 0; i < 9; ++i) {
        const float a = static_cast<float>(i) * 0.7f;
        too_many.points.push_back({std::cos(a), std::sin(a)});
    }
    auto& concave = pw.make("hook", {5, 0, 0}).add<polygon_collider>();
    concave.points = {{0, 0}, {2, 0}, {1, 0.2f}, {2, 1}, {0, 1}};
    pw.tw.step(3);
    const auto logs = pw.tw.logged();
    ASSERT_EQ(logs.size(), 2u);
    EXPECT_NE(logs[0].find("polygon collider on entity \"ring part\" has 9 points"), std::string::npos) << logs[0];
    EXPECT_NE(logs[1].find("\"hook\" is not convex"), std::string::npos) << logs[1];
}

} // namespace
} // namespace wj
