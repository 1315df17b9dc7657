// Begin-contacts told to the hooks of both sides once the step is over.

#include "tests/engine/physics/physics_world.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace wj {
namespace {

using testing::mover;
using testing::physics_world;
using testing::probe;

TEST(Contacts, ATriggerOnEitherSideMakesATriggerContactElseACollision) {
    struct row {
        bool a_trigger, b_trigger;
    };
    for (const row r : {row{false, false}, row{true, false}, row{false, true}, row{true, true}}) {
        SCOPED_TRACE(std::to_string(r.a_trigger) + " " + std::to_string(r.b_trigger));
        physics_world pw;
        entity& a = pw.make("a", {0, 0, 0});
        entity& b = pw.make("b", {0.5f, 0, 0});
        auto& ca = pw.box(a, {1, 1}, r.a_trigger);
        auto& cb = pw.box(b, {1, 1}, r.b_trigger);
        auto& pa = a.add<probe>();
        auto& pb = b.add<probe>();
        pw.tw.step(3);
        const bool trigger = r.a_trigger || r.b_trigger;
        const auto& heard_a = trigger ? pa.triggers : pa.collisions;
        const auto& heard_b = trigger ? pb.triggers : pb.collisions;
        ASSERT_EQ(heard_a.size(), 1u);
        ASSERT_EQ(heard_b.size(), 1u);
        EXPECT_EQ(heard_a[0].other, &cb);
        EXPECT_EQ(heard_b[0].other, &ca);
        EXPECT_TRUE((trigger ? pa.collisions : pa.triggers).empty());
        EXPECT_TRUE((trigger ? pb.collisions : pb.triggers).empty());
        if (!trigger) {
            EXPECT_EQ(heard_a[0].body_name, "b");
            // Colliders without rigid bodies are watched, not pushed.
            EXPECT_EQ(a.position(), (vec3{0, 0, 0}));
            EXPECT_EQ(b.position(), (vec3{0.5f, 0, 0}));
        }
    }
}

TEST(Contacts, TheHookSeesTheOtherCollidersKind) {
    for (const collider_kind k :
         {collider_kind::box, collider_kind::polygon, collider_kind::circle, collider_kind::edge}) {
        SCOPED_TRACE(static_cast<int>(k));
        physics_world pw;
        entity& ring = pw.make("ring", {0, 0, 0});
        pw.box(ring, {2, 2}, true);
        auto& heard = ring.add<probe>();
        entity& other = pw.make("other", {0.3f, 0.2f, 0});
        switch (k) {
        case collider_kind::box:
            pw.box(other, {0.5f, 0.5f});
            break;
        case collider_kind::polygon:
            other.add<polygon_collider>().points = {{-0.3f, -0.3f}, {0.3f, -0.3f}, {0.0f, 0.4f}};
            break;
        case collider_kind::circle:
            other.add<circle_collider>().radius = 0.3f;
            break;
        case collider_kind::edge:
            other.add<edge_collider>().points = {{-0.5f, 0.0f}, {0.0f, 0.3f}, {0.5f, 0.0f}};
            break;
        }
        pw.tw.step(2);
        ASSERT_FALSE(heard.triggers.empty());
        EXPECT_EQ(heard.triggers[0].kind, k);
        EXPECT_EQ(heard.triggers[0].other_name, "other");
    }
}

TEST(Contacts, AColliderOnAChildReportsItsRigidBodysEntity) {
    physics_world pw;
    entity& body = pw.make("body", {3, 0, 0});
    auto& rb = body.add<rigid_body>();
    rb.kind = body_kind::kinematic;
    auto& heard_by_body = body.add<probe>();
    entity& part = pw.make("part", {0, 0, 0});
    part.set_parent(&body);
    part.set_local_position({-3, 0, 0});
    auto& part_box = pw.box(part, {1, 1});
    entity& line = pw.make("line", {0, 0.4f, 0});
    pw.box(line, {4, 0.3f});
    auto& heard_by_line = line.add<probe>();
    pw.tw.step(2);
    ASSERT_EQ(heard_by_line.collisions.size(), 1u);
    EXPECT_EQ(heard_by_line.collisions[0].other, &part_box);
    EXPECT_EQ(heard_by_line.collisions[0].other_name, "part");
    EXPECT_EQ(heard_by_line.collisions[0].body_name, "body");
    // The body's entity hears what its colliders touch.
    ASSERT_EQ(heard_by_body.collisions.size(), 1u);
    EXPECT_EQ(heard_by_body.collisions[0].other_name, "line");
}

TEST(Contacts, AColliderSwitchedOffByTheFirstSidesHookIsNotHeardByTheSecond) {
    physics_world pw;
    entity& ring = pw.make("ring", {0, 0, 0});
    auto& ring_part = ring.add<polygon_collider>();
    ring_part.points = {{-1, -0.1f}, {1, -0.1f}, {1, 0.1f}, {-1, 0.1f}};
    ring_part.trigger = true;
    entity& player = pw.make("player", {0, 0, 0});
    pw.box(player, {0.9f, 0.9f});
    auto& heard_by_ring = ring.add<probe>();
    auto& heard_by_player = player.add<probe>();
    // The ring has the lower id, so it hears first and switches itself off: the player never
    // hears of it.
    heard_by_ring.switch_off = &ring_part;
    heard_by_player.switch_off = &ring_part;
    pw.tw.step(2);
    EXPECT_EQ(heard_by_ring.triggers.size(), 1u);
    EXPECT_EQ(heard_by_player.triggers.size(), 0u);
}

// Writes "hearer<other" into a log shared by every entity of a test.
struct order_log : component {
    std::vector<std::string>* log = nullptr;
    void on_trigger_begin(collider& other) override { log->push_back(self().name() + "<" + other.self().name()); }
    void on_collision_begin(const collision& hit) override {
        log->push_back(self().name() + "<" + hit.other->self().name());
    }
};

TEST(Contacts, TheContactsOfAStepAreHeardByTheirEntitiesIdsLowerSideFirst) {
    // Three coins and the player overlap at once; whatever the order they were made in and
    // wherever they stand, the pairs go out by their lower id, then their higher, and the lower
    // side hears first.
    struct row {
        const char* made; // the order the entities are made in
        float coin_x[3];
    };
    for (const row r : {row{"pabc", {0.3f, -0.3f, 0.0f}}, row{"cbap", {-0.3f, 0.0f, 0.3f}},
                        row{"bpca", {0.0f, 0.3f, -0.3f}}, row{"acpb", {0.3f, 0.0f, -0.3f}}}) {
        SCOPED_TRACE(r.made);
        physics_world pw;
        std::vector<std::string> log;
        std::vector<entity*> made;
        for (const char* k = r.made; *k; ++k) {
            const std::string name(1, *k);
            const float x = *k == 'p' ? 0.0f : r.coin_x[*k - 'a'];
            entity& e = pw.make(name, {x, 0, 0});
            pw.box(e, {0.5f, 0.5f}, *k != 'p');
            e.add<order_log>().log = &log;
            made.push_back(&e);
        }
        pw.tw.step();
        std::vector<std::string> want;
        for (const entity* e : made) {
            for (const entity* o : made) {
                // The coins meet the player; a coin also meets the coins beside it.
                if (e->id() < o->id() && std::abs(e->position().x - o->position().x) < 0.5f) {
                    want.push_back(e->name() + "<" + o->name());
                    want.push_back(o->name() + "<" + e->name());
                }
            }
        }
        EXPECT_EQ(log, want);
    }
}

TEST(Contacts, ACollidersOwnPlaceOnItsEntityOrdersTwoContactsWithOneOther) {
    // Two trigger boxes on one entity, the later one listed first by nothing but its place.
    physics_world pw;
    entity& player = pw.make("player", {0, 0, 0});
    pw.box(player, {0.5f, 0.5f});
    std::vector<std::string> seen;
    struct which : component {
        std::vector<std::string>* seen = nullptr;
        collider* first = nullptr;
        void on_collision_begin(const collision&) override {}
        void on_trigger_begin(collider& other) override { seen->push_back(&other == first ? "first" : "second"); }
    };
    entity& ring = pw.make("ring", {0, 0, 0});
    auto& first = pw.box(ring, {0.4f, 0.4f}, true);
    pw.box(ring, {0.6f, 0.6f}, true);
    auto& w = player.add<which>();
    w.seen = &seen;
    w.first = &first;
    pw.tw.step();
    EXPECT_EQ(seen, (std::vector<std::string>{"first", "second"}));
}

TEST(Contacts, AFrameCutIntoSubStepsTellsTheContactsOfEachSubStepInTurn) {
    // A fast box crosses two triggers in one frame: the one it meets first is told first, though
    // its id is the higher.
    physics_world pw;
    std::vector<std::string> log;
    entity& far = pw.make("far", {2.6f, 0, 0});
    pw.box(far, {0.2f, 0.2f}, true);
    entity& near = pw.make("near", {1.0f, 0, 0});
    pw.box(near, {0.2f, 0.2f}, true);
    entity& fast = pw.make("fast", {0, 0, 0});
    pw.box(fast, {0.1f, 0.1f});
    fast.add<order_log>().log = &log;
    pw.tw.step();
    fast.set_position({3.0f, 0, 0});
    pw.tw.step();
    EXPECT_EQ(log, (std::vector<std::string>{"fast<near", "fast<far"}));
}

TEST(Contacts, ACoinTakenTwiceInOneFrameHearsBothContactsWhileItsEntityIsDying) {
    struct taker : component {
        int* taken = nullptr;
        void on_trigger_begin(collider&) override {
            ++*taken;
            destroy(self());
        }
    };
    int taken = 0;
    physics_world pw;
    entity& coin = pw.make("coin", {0, 0, 0});
    const entity_id coin_id = coin.id();
    pw.box(coin, {1, 1}, true);
    coin.add<taker>().taken = &taken;
    pw.box(pw.make("one", {0.4f, 0, 0}), {0.5f, 0.5f});
    pw.box(pw.make("two", {-0.4f, 0, 0}), {0.5f, 0.5f});
    pw.tw.step();
    EXPECT_EQ(taken, 2);
    EXPECT_EQ(find_entity(coin_id), nullptr);
}

} // namespace
} // namespace wj
