// Colliders, contacts, rigid bodies and presses on the Box2D stage.

#include "engine/physics/box2d_stage.hpp"
#include "platform/display.hpp"
#include "platform/physics.hpp"
#include "platform/tweens.hpp"
#include "support/test_world.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace wj {
namespace {

// Writes down every contact and press its entity hears.
struct probe : component {
    // Names are copied as text, so they stay readable after the other entity has gone; the pointer
    // serves for comparing identities.
    struct heard {
        collider* other;
        collider_kind kind;
        std::string other_name;
        std::string body_name; // collisions only
    };
    // One entry for each beginning, in the order heard. Ends are not recorded, so a size of 1
    // after many frames means that the contact did not begin again.
    std::vector<heard> triggers;
    std::vector<heard> collisions;
    int presses = 0;
    // Switched off on this entity's first trigger contact, before the other side hears it.
    collider* switch_off = nullptr;

    // The contact is written down before the switch-off, so the side that hears first still counts
    // its own.
    void on_trigger_begin(collider& other) override {
        triggers.push_back({&other, other.kind(), other.self().name(), {}});
        if (switch_off) {
            switch_off->set_enabled(false);
        }
    }
    // The body's entity is read without a check: for a collider with no rigid body it is the
    // collider's own entity, which the first contact test relies on.
    void on_collision_begin(const collision& hit) override {
        collisions.push_back({hit.other, hit.other->kind(), hit.other->self().name(), hit.other_body_entity->name()});
    }
    void on_press() override { ++presses; }
};

// Moves its entity by a fixed velocity every frame, as the course scrolls.
struct mover : component {
    // Units per second. The entity is placed directly, so the stage sees a changed position, not a
    // body with a velocity.
    vec3 velocity{};
    void on_frame() override { self().set_position(self().position() + velocity * frame_time()); }
};

// A test world with a Box2D stage attached for as long as this object lives. Tests build their
// entities through it and then advance `tw`.
struct physics_world {
    testing::test_world tw;
    // Declared after the world it is made from, so it is built second and destroyed first.
    std::unique_ptr<physics_stage> stage = make_box2d_physics(tw.w());

    physics_world() { tw.w().set_physics(stage.get()); }
    // Detaches the stage before the members go, or the world would be left pointing at a destroyed
    // stage while it is torn down.
    ~physics_world() { tw.w().set_physics(nullptr); }

    entity& make(const std::string& name, vec3 at) {
        entity& e = tw.w().create_entity(name);
        e.set_position(at);
        return e;
    }
    // `size` is the full width and height: {1, 1} reaches 0.5 to each side. Both fields are set
    // before the next step, when the stage looks at the collider.
    box_collider& box(entity& e, vec2 size, bool trigger = false) {
        auto& b = e.add<box_collider>();
        b.size = size;
        b.trigger = trigger;
        return b;
    }
    // Most colliders of the play field come down together; these do so far off to the side, so
    // that the tests run both with and without a course on the move.
    void drift_course(float speed) {
        // Zero adds no entities at all, which gives the run without a moving course.
        if (speed == 0.0f) {
            return;
        }
        // Nine movers outnumber the few colliders a test makes itself. They stand at x = 200 to
        // 224, 3 apart and 0.5 wide, so they touch neither each other nor anything near the
        // origin.
        for (int i = 0; i < 9; ++i) {
            entity& e = make("course", {200.0f + 3.0f * static_cast<float>(i), 0, 0});
            box(e, {0.5f, 0.5f});
            e.add<mover>().velocity = {0, speed, 0};
        }
    }
};

TEST(Contacts, ATriggerOnEitherSideMakesATriggerContactElseACollision) {
    struct row {
        bool a_trigger, b_trigger;
    };
    // Each combination gets a fresh world. The boxes, 1 wide with centres 0.5 apart, overlap from
    // the start.
    for (const row r : {row{false, false}, row{true, false}, row{false, true}, row{true, true}}) {
        SCOPED_TRACE(std::to_string(r.a_trigger) + " " + std::to_string(r.b_trigger));
        physics_world pw;
        entity& a = pw.make("a", {0, 0, 0});
        entity& b = pw.make("b", {0.5f, 0, 0});
        auto& ca = pw.box(a, {1, 1}, r.a_trigger);
        auto& cb = pw.box(b, {1, 1}, r.b_trigger);
        auto& pa = a.add<probe>();
        auto& pb = b.add<probe>();
        // More steps than the contact needs, so that one repeated on later frames would break the
        // counts of 1.
        pw.tw.step(3);
        const bool trigger = r.a_trigger || r.b_trigger;
        const auto& heard_a = trigger ? pa.triggers : pa.collisions;
        const auto& heard_b = trigger ? pb.triggers : pb.collisions;
        ASSERT_EQ(heard_a.size(), 1u);
        ASSERT_EQ(heard_b.size(), 1u);
        EXPECT_EQ(heard_a[0].other, &cb);
        EXPECT_EQ(heard_b[0].other, &ca);
        // The other list must stay empty: a pair is reported as a trigger or as a collision, not
        // as both.
        EXPECT_TRUE((trigger ? pa.collisions : pa.triggers).empty());
        EXPECT_TRUE((trigger ? pb.collisions : pb.triggers).empty());
        if (!trigger) {
            // With no rigid body on b or above it, the body's entity is b itself.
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
        // Off centre, yet each shape below still lies wholly inside the ring, which reaches 1 to
        // each side.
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
            // Three points make an open line of two segments.
            other.add<edge_collider>().points = {{-0.5f, 0.0f}, {0.0f, 0.3f}, {0.5f, 0.0f}};
            break;
        }
        pw.tw.step(2);
        // Asks for at least one contact, not exactly one; this test is about the kind, and the
        // counts are checked elsewhere.
        ASSERT_FALSE(heard.triggers.empty());
        EXPECT_EQ(heard.triggers[0].kind, k);
        EXPECT_EQ(heard.triggers[0].other_name, "other");
    }
}

TEST(Contacts, AColliderOnAChildReportsItsRigidBodysEntity) {
    physics_world pw;
    entity& body = pw.make("body", {3, 0, 0});
    auto& rb = body.add<rigid_body>();
    // Kinematic, so gravity does not carry the body and its part away from the line.
    rb.kind = body_kind::kinematic;
    auto& heard_by_body = body.add<probe>();
    entity& part = pw.make("part", {0, 0, 0});
    part.set_parent(&body);
    // Three left of a body at x = 3 puts the part at the world's origin, far from the body's own
    // position. The body can be reported only through the parent link, not because it is near.
    part.set_local_position({-3, 0, 0});
    auto& part_box = pw.box(part, {1, 1});
    // The line covers y 0.25 to 0.55 and the part reaches up to 0.5, so they overlap by 0.25.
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

// Three ways of leaving play must all take effect before the next step looks for contacts, even
// though the player already overlaps the coin by then.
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
        // Lets the stage take up the player at x = 3, clear of the coin, so the move below is that
        // of a collider already known to it.
        pw.tw.step();
        // Moved in and taken out of play within the same frame, before the step.
        player.set_position({0.2f, 0, 0});
        switch (h) {
        case how::disabled:
            player_box.set_enabled(false);
            break;
        case how::destroyed:
            // `player_box` must not be used after this; the part below that switches it on again
            // runs for the disabled case alone.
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
    // The coin waits at y = 6 and is put at y = -6, with the ring at 0 between them. Sweeping from
    // the old place to the new one would report a contact the player never saw happen.
    entity& coin = pw.make("coin", {0, 6, 0});
    pw.box(coin, {0.7f, 0.7f}, true);
    coin.set_active(false);
    pw.tw.step(2);
    // Handed out across the ring from where it waited, in one frame.
    coin.set_position({0, -6, 0});
    // Switched on after the move, so the first place the stage sees it active is its new one.
    coin.set_active(true);
    pw.tw.step(2);
    EXPECT_TRUE(heard.triggers.empty());
}

TEST(Contacts, AColliderSwitchedOffByTheFirstSidesHookIsNotHeardByTheSecond) {
    physics_world pw;
    entity& ring = pw.make("ring", {0, 0, 0});
    auto& ring_part = ring.add<polygon_collider>();
    // A bar 2 wide and 0.2 high, given as an outline; the player's box lies over its middle.
    ring_part.points = {{-1, -0.1f}, {1, -0.1f}, {1, 0.1f}, {-1, 0.1f}};
    ring_part.trigger = true;
    entity& player = pw.make("player", {0, 0, 0});
    pw.box(player, {0.9f, 0.9f});
    auto& heard_by_ring = ring.add<probe>();
    auto& heard_by_player = player.add<probe>();
    // The ring is the older entity, so Box2D lists it first; whichever goes first switches the
    // ring off, and only the first to hear it may hear it.
    heard_by_ring.switch_off = &ring_part;
    heard_by_player.switch_off = &ring_part;
    pw.tw.step(2);
    // The sum is checked, not either side, so the test holds whichever hook runs first.
    EXPECT_EQ(heard_by_ring.triggers.size() + heard_by_player.triggers.size(), 1u);
}

// Destroying an entity inside a hook takes effect later in the frame: the second contact still
// finds it alive, and once the step is over the entity is gone.
TEST(Contacts, ACoinTakenTwiceInOneFrameHearsBothContactsWhileItsEntityIsDying) {
    struct taker : component {
        int* taken = nullptr;
        void on_trigger_begin(collider&) override {
            // Counted before the entity is destroyed; the count lives outside the component
            // because that ends with its entity.
            ++*taken;
            destroy(self());
        }
    };
    int taken = 0;
    physics_world pw;
    entity& coin = pw.make("coin", {0, 0, 0});
    // Taken now because the reference to the coin cannot be used after the step that ends it.
    const entity_id coin_id = coin.id();
    pw.box(coin, {1, 1}, true);
    coin.add<taker>().taken = &taken;
    // The coin covers x -0.5 to 0.5. These two cover 0.15 to 0.65 and -0.65 to -0.15, so both
    // touch the coin but not each other.
    pw.box(pw.make("one", {0.4f, 0, 0}), {0.5f, 0.5f});
    pw.box(pw.make("two", {-0.4f, 0, 0}), {0.5f, 0.5f});
    pw.tw.step();
    EXPECT_EQ(taken, 2);
    EXPECT_EQ(find_entity(coin_id), nullptr);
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
        // The edges meet when the player's centre is at -1.25: 1.75 units at 3 a second take about
        // 0.58 s, and after a full second it is at the ring's centre.
        m.velocity = {3, 0, 0};
        pw.tw.run_for(1.0);
        // Inside since about 0.58 s: wander inside, then rest long enough for Box2D to fall asleep,
        // and let the trigger grow around it.
        EXPECT_EQ(heard.triggers.size(), 1u);
        m.velocity = {0.2f, 0.05f, 0};
        pw.tw.run_for(0.5);
        m.velocity = {};
        pw.tw.run_for(2.0);
        // Grows the ring to 1.5 times its size over 0.4 s. A changed shape must not count as a new
        // contact for a collider resting inside it.
        tween_scale(ring, 1.5f, 0.4f);
        pw.tw.run_for(1.0);
        EXPECT_EQ(heard.triggers.size(), 1u);
        // Out and back in is a second contact.
        player.set_position({-5, 0, 0});
        // The stage has to see the player outside before it returns. The grown ring reaches 1.5 to
        // each side, so -5 is well clear.
        pw.tw.step(2);
        player.set_position({0, 0, 0});
        pw.tw.step(2);
        EXPECT_EQ(heard.triggers.size(), 2u);
    }
}

TEST(Contacts, ALineScrollingThroughADynamicBodyShovesNeither) {
    // The level-up watcher: a dynamic body the game keeps beside the character, at rest or
    // leaping, and the new-level line scrolling down through it.
    struct row {
        float pace, course;
    };
    for (const row r : {row{0, 0}, row{2, 0}, row{0, -9}, row{2, -9}}) {
        SCOPED_TRACE(std::to_string(r.pace) + " " + std::to_string(r.course));
        const float pace = r.pace;
        physics_world pw;
        pw.drift_course(r.course);
        entity& watcher = pw.make("watcher", {-4.45f, -5.23f, 0});
        pw.box(watcher, {0.8f, 0.8f});
        // Without gravity only the mover changes the watcher's place, so any drift in y would come
        // from the line pushing it.
        watcher.add<rigid_body>().gravity_scale = 0.0f;
        watcher.add<mover>().velocity = {pace, 0, 0};
        entity& line = pw.make("line", {0, -3, 0});
        pw.box(line, {8.9f, 0.3f});
        auto& heard = line.add<probe>();
        line.add<mover>().velocity = {0, -9, 0};
        // Long enough for a full crossing: the line first touches after about 0.19 s, has left the
        // watcher after about 0.31 s and goes on to y = -7.5 at 0.5 s.
        pw.tw.step(30);
        ASSERT_EQ(heard.collisions.size(), 1u);
        EXPECT_EQ(heard.collisions[0].other_name, "watcher");
        EXPECT_EQ(heard.collisions[0].body_name, "watcher");
        const float t = 30.0f / 60.0f;
        EXPECT_NEAR(line.position().y, -3.0f - 9.0f * t, 1e-3);
        // Compared exactly: nothing moves the line sideways, so even a tiny shove would show.
        EXPECT_EQ(line.position().x, 0.0f);
        EXPECT_NEAR(watcher.position().x, -4.45f + pace * t, 1e-3);
        // Within rounding: Box2D works in a frame that rides with the course.
        EXPECT_NEAR(watcher.position().y, -5.23f, 1e-4);
    }
}

TEST(Contacts, FastCollidersDoNotJumpOverThinOnes) {
    // A frame at 1/30 s carries the leap across most of a unit; each row is tried at several
    // places along the way, so that no lucky frame lands inside by chance.
    struct row {
        const char* what;
        float size; // of the character's box
        float dt;
    };
    // In each row the mover covers more in a frame than the two shapes span together. A leap of
    // 8.9 units in 0.36 s averages 0.41 a frame at 1/60 s, against 0.2 + 0.05 = 0.25. The ring at
    // 12 a second covers 1.2 at 1/10 s, against 0.9 + 0.06 = 0.96. Testing only where each frame
    // ends could therefore miss the contact.
    for (const row r : {row{"leap", 0.9f, 1.0f / 20}, row{"leap", 0.2f, 1.0f / 30}, row{"leap", 0.2f, 1.0f / 60},
                        row{"ring", 0.2f, 1.0f / 30}, row{"ring", 0.9f, 1.0f / 10}}) {
        for (const float shift : {0.0f, 0.13f, 0.29f, 0.41f, 0.67f, 0.83f}) {
            for (const float course : {0.0f, -12.0f}) {
                SCOPED_TRACE(std::string(r.what) + " size " + std::to_string(r.size) + " dt " + std::to_string(r.dt) +
                             " shift " + std::to_string(shift) + " course " + std::to_string(course));
                physics_world pw;
                pw.drift_course(course);
                entity& player = pw.make("player", {-4.45f, -5.23f, 0});
                pw.box(player, {r.size, r.size});
                entity& thin = pw.make("thin", {shift - 0.5f, -5.23f, 0});
                auto& heard = thin.add<probe>();
                if (std::string(r.what) == "leap") {
                    // A trigger 0.05 wide across the field, the character leaping over it.
                    pw.box(thin, {0.05f, 2}, true);
                    // Shows the stage the player at its starting place, so that the leap begins
                    // from a known position.
                    pw.tw.step(1, r.dt);
                    tween_local_x(player, 4.45f, 0.36f);
                } else {
                    // A thin ring band coming down at the top speed onto the character at rest.
                    thin.set_position({-4.45f, 3 + shift, 0});
                    auto& band = thin.add<polygon_collider>();
                    band.points = {{-1, -0.03f}, {1, -0.03f}, {1, 0.03f}, {-1, 0.03f}};
                    band.trigger = true;
                    thin.add<mover>().velocity = {0, -12, 0};
                }
                // Enough for both kinds: the leap is over after 0.36 s, and the band falls 12
                // units when the highest start needs about 9.1 to reach the character.
                pw.tw.run_for(1.0, r.dt);
                // Exactly one: a contact found along the way must not be reported again when a
                // frame also ends inside.
                EXPECT_EQ(heard.triggers.size(), 1u);
                for (const auto& h : heard.triggers) {
                    EXPECT_EQ(h.other_name, "player");
                }
            }
        }
    }
}

TEST(RigidBodies, AnImpulseChangesTheVelocityByForceOverMassAndThePhysicsMovesTheBody) {
    for (const float course : {0.0f, -9.0f}) {
        SCOPED_TRACE(course);
        physics_world pw;
        pw.drift_course(course);
        entity& crumb = pw.make("crumb", {1, 2, 0});
        auto& rb = crumb.add<rigid_body>();
        // Mass is given, not worked out from the box: the impulse of 50 becomes a velocity of 25
        // whatever the collider's size.
        rb.mass = 2.0f;
        rb.gravity_scale = 0.0f;
        pw.box(crumb, {0.3f, 0.3f});
        pw.tw.step();
        rb.add_impulse({50, -50});
        // The velocity changes in the call itself, before another step runs.
        EXPECT_FLOAT_EQ(rb.velocity.x, 25.0f);
        EXPECT_FLOAT_EQ(rb.velocity.y, -25.0f);
        // Half a second at 25 a second is 12.5 units, taking the crumb from (1, 2) to (13.5,
        // -10.5).
        pw.tw.step(30);
        EXPECT_NEAR(rb.velocity.x, 25.0f, 1e-4);
        EXPECT_NEAR(rb.velocity.y, -25.0f, 1e-4);
        EXPECT_NEAR(crumb.position().x, 1.0f + 25.0f * 0.5f, 1e-3);
        EXPECT_NEAR(crumb.position().y, 2.0f - 25.0f * 0.5f, 1e-3);
    }
}

// Measures the same fall beside a resting course and two moving ones, and then compares the runs
// with each other as well as with the expected physics.
TEST(RigidBodies, GravityPullsDynamicBodiesAndDragSlowsThemWhateverTheCourseDoes) {
    struct outcome {
        float fall_v, fall_y, drag_v, drag_y;
    };
    std::vector<outcome> seen;
    for (const float course : {0.0f, -9.0f, -12.0f}) {
        SCOPED_TRACE(course);
        physics_world pw;
        pw.drift_course(course);
        // This body has no collider at all; gravity must move it just the same.
        auto& free_fall = pw.make("free", {0, 0, 0}).add<rigid_body>();
        auto& dragged = pw.make("dragged", {5, 0, 0}).add<rigid_body>();
        dragged.linear_drag = 2.0f;
        pw.box(dragged.self(), {0.3f, 0.3f});
        auto& fixed = pw.make("fixed", {-5, 0, 0}).add<rigid_body>();
        fixed.kind = body_kind::fixed;
        pw.tw.step(60);
        EXPECT_NEAR(free_fall.velocity.y, -9.81f, 1e-3);
        // The wide margin allows for stepping in frames: 60 steps that update the velocity first
        // fall about 4.99 units, where the exact formula gives 4.905.
        EXPECT_NEAR(free_fall.self().position().y, -0.5f * 9.81f, 0.1f);
        EXPECT_NEAR(free_fall.self().position().x, 0.0f, 1e-4);
        EXPECT_LT(dragged.velocity.y, -1.0f);
        // With a drag of 2 the speed levels off towards 9.81 / 2; after one second it is about
        // -4.2, well short of the free fall's -9.81.
        EXPECT_GT(dragged.velocity.y, free_fall.velocity.y + 3.0f);
        EXPECT_NEAR(dragged.velocity.x, 0.0f, 1e-4);
        EXPECT_EQ(fixed.self().position(), (vec3{-5, 0, 0}));
        seen.push_back(
            {free_fall.velocity.y, free_fall.self().position().y, dragged.velocity.y, dragged.self().position().y});
    }
    // Box2D's working frame rides with the course; the bodies must not feel it.
    for (const outcome& o : seen) {
        // The first run has no course, so it is the measure for the others.
        EXPECT_NEAR(o.fall_v, seen[0].fall_v, 1e-3);
        EXPECT_NEAR(o.fall_y, seen[0].fall_y, 1e-3);
        EXPECT_NEAR(o.drag_v, seen[0].drag_v, 1e-3);
        EXPECT_NEAR(o.drag_y, seen[0].drag_y, 1e-3);
    }
}

TEST(RigidBodies, ContactsAndBodiesCarryOnWhenTheCourseHasComeAVeryLongWay) {
    // Two minutes of a fast run in a few seconds: the course travels hundreds of units.
    physics_world pw;
    pw.drift_course(-60.0f);
    entity& player = pw.make("player", {0, 0, 0});
    pw.box(player, {0.9f, 0.9f});
    // No collider here either, so the rings pass over the crumb without a contact and its path
    // shows only how positions are kept over the distance.
    auto& crumb = pw.make("crumb", {0, 3, 0}).add<rigid_body>();
    crumb.gravity_scale = 0.0f;
    crumb.velocity = {1, 0};
    std::vector<probe*> rings;
    for (int i = 1; i <= 4; ++i) {
        // At 60 a second a ring falls 1 unit a frame. They start at 90, 180, 270 and 360, so they
        // arrive one after another and the last meets the player near frame 360 of 400, when the
        // course has come about that far.
        entity& ring = pw.make("ring", {0, 90.0f * static_cast<float>(i), 0});
        pw.box(ring, {2, 0.2f}, true);
        ring.add<mover>().velocity = {0, -60, 0};
        rings.push_back(&ring.add<probe>());
    }
    pw.tw.step(400);
    for (const probe* heard : rings) {
        EXPECT_EQ(heard->triggers.size(), 1u);
    }
    EXPECT_NEAR(crumb.self().position().x, 400.0f / 60.0f, 1e-3);
    EXPECT_NEAR(crumb.self().position().y, 3.0f, 1e-3);
    EXPECT_NEAR(crumb.velocity.x, 1.0f, 1e-4);
    // Exact, because a collider with no rigid body is not moved by the physics, however far the
    // course has gone.
    EXPECT_EQ(player.position(), (vec3{0, 0, 0}));
}

TEST(Presses, APressLandsInsideARotatedScaledBoxAndNotJustOutside) {
    for (const float course : {0.0f, -9.0f}) {
        SCOPED_TRACE(course);
        physics_world pw;
        pw.drift_course(course);
        entity& button = pw.make("button", {2, 1, 0});
        button.set_local_angles({0, 0, 30});
        button.set_local_scale({2, 0.5f, 1});
        // Half extents 1.0 along the box's x and 0.25 along its y.
        pw.box(button, {1, 1});
        auto& heard = button.add<probe>();
        struct row {
            // Measured in world units along the box's own turned axes, with the scale already
            // counted in: 0.95 is inside the half width of 1.0 and 1.05 is not.
            vec2 local;
            bool inside;
        };
        const float c = std::cos(30.0f * 3.14159265f / 180.0f);
        const float s = std::sin(30.0f * 3.14159265f / 180.0f);
        int expected = 0;
        for (const row r : {row{{0.95f, 0}, true}, row{{1.05f, 0}, false}, row{{0, 0.22f}, true},
                            row{{0, -0.28f}, false}, row{{-0.9f, 0.2f}, true}, row{{-0.9f, 0.3f}, false}}) {
            // Turns the local point by 30 degrees and adds the button's place: (0.95, 0) becomes
            // about (2.82, 1.48).
            pw.tw.w().queue_press({2 + c * r.local.x - s * r.local.y, 1 + s * r.local.x + c * r.local.y});
            pw.tw.step();
            // The count carries over from row to row, so a hit must add exactly one and a miss
            // must leave it as it was.
            expected += r.inside ? 1 : 0;
            EXPECT_EQ(heard.presses, expected) << r.local.x << ", " << r.local.y;
        }
    }
}

TEST(Presses, APressOnNothingPressesNothing) {
    physics_world pw;
    auto& heard = pw.make("button", {0, 0, 0}).add<probe>();
    pw.box(heard.self(), {1, 1});
    pw.tw.w().queue_press({3, 3});
    pw.tw.step();
    EXPECT_EQ(heard.presses, 0);
    // A press that lands on nothing is still traced, with a null name in place of an entity's.
    const auto lines = pw.tw.trace_events("press");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("\"name\":null"), std::string::npos);
}

TEST(Presses, TheTopmostEntityTakesThePressAndLaterOnesWinTies) {
    physics_world pw;
    // Each entity gets the same circle at the same place, so only the drawing order and the order
    // of making can decide between them.
    auto with_sprite = [&](const std::string& name, int order) -> probe& {
        entity& e = pw.make(name, {0, 0, 0});
        e.add<sprite>().order = order;
        e.add<circle_collider>().radius = 1.0f;
        return e.add<probe>();
    };
    auto& low = with_sprite("low", 1);
    auto& high = with_sprite("high", 7);
    auto& tie = with_sprite("tie", 7);
    // A press area without a sprite sits under everything drawn.
    entity& area = pw.make("area", {0, 0, 0});
    auto& wide = area.add<circle_collider>();
    wide.radius = 30.0f;
    wide.press_only = true;
    auto& heard_by_area = area.add<probe>();
    pw.tw.w().queue_press({0.1f, 0.1f});
    pw.tw.step();
    // `high` and `tie` share order 7 and `tie` was made later, so it wins; the press goes to one
    // entity and is not passed on.
    EXPECT_EQ(tie.presses, 1);
    EXPECT_EQ(high.presses + low.presses + heard_by_area.presses, 0);
    // Takes the two upper ones out in different ways, a disabled collider and an inactive entity;
    // neither may block the press from reaching `low`.
    tie.self().get<circle_collider>()->set_enabled(false);
    high.self().set_active(false);
    pw.tw.w().queue_press({0.1f, 0.1f});
    // Two presses wait for the same step and both are delivered. (5, 5) lies outside the circles
    // of radius 1 but inside the area's 30.
    pw.tw.w().queue_press({5, 5});
    pw.tw.step();
    EXPECT_EQ(low.presses, 1);
    EXPECT_EQ(heard_by_area.presses, 1);
    EXPECT_EQ(tie.presses, 1);
}

TEST(Presses, ATapOnAnUnpressableColliderDrawnOnTopReachesThePressAreaBelow) {
    physics_world pw;
    // The character's press area under a passing ring drawn above it.
    entity& player = pw.make("player", {0, 0, 0});
    player.add<sprite>().order = 5;
    auto& area = player.add<circle_collider>();
    area.radius = 30.0f;
    area.press_only = true;
    auto& heard_by_player = player.add<probe>();
    entity& ring = pw.make("ring", {2, 2, 0});
    ring.add<sprite>().order = 10;
    // The ring still makes contacts; it is only passed over when the stage looks for what a press
    // hits. Otherwise its order of 10 would win over the player's 5.
    pw.box(ring, {1, 2}, true).pressable = false;
    auto& heard_by_ring = ring.add<probe>();
    pw.tw.w().queue_press({2, 2});
    pw.tw.step();
    EXPECT_EQ(heard_by_player.presses, 1);
    EXPECT_EQ(heard_by_ring.presses, 0);
}

TEST(Presses, APressOnlyColliderTakesPressesButMakesNoContacts) {
    physics_world pw;
    entity& player = pw.make("player", {0, 0, 0});
    auto& area = player.add<circle_collider>();
    area.radius = 30.0f;
    area.press_only = true;
    auto& heard_by_player = player.add<probe>();
    entity& coin = pw.make("coin", {3, 3, 0});
    pw.box(coin, {1, 1}, true);
    auto& heard_by_coin = coin.add<probe>();
    // About 4.2 from the centre, so inside the area, and away from the coin. The coin lies wholly
    // inside the area as well, yet neither side may hear a trigger.
    pw.tw.w().queue_press({3, -3});
    pw.tw.step(3);
    EXPECT_EQ(heard_by_player.presses, 1);
    EXPECT_TRUE(heard_by_player.triggers.empty());
    EXPECT_TRUE(heard_by_coin.triggers.empty());
}

TEST(Colliders, UnusableOutlinesAreReportedWithTheirEntity) {
    physics_world pw;
    entity& e = pw.make("ring part", {0, 0, 0});
    auto& too_many = e.add<polygon_collider>();
    // Nine points 0.7 radians apart end at 5.6, short of a full turn, so they are distinct and
    // convex. Only their number is at fault: Box2D takes at most 8 by default.
    for (int i = 0; i < 9; ++i) {
        const float a = static_cast<float>(i) * 0.7f;
        too_many.points.push_back({std::cos(a), std::sin(a)});
    }
    auto& concave = pw.make("hook", {5, 0, 0}).add<polygon_collider>();
    // The third point dips in to x = 1 between two corners at x = 2, which makes a notch.
    concave.points = {{0, 0}, {2, 0}, {1, 0.2f}, {2, 1}, {0, 1}};
    // Several steps but one line for each collider: an outline that cannot be used is reported
    // once, not every frame.
    pw.tw.step(3);
    const auto logs = pw.tw.trace_events("log");
    ASSERT_EQ(logs.size(), 2u);
    // Trace lines are JSON, so the quotes around the entity's name appear with a backslash before
    // them.
    EXPECT_NE(logs[0].find("polygon collider on entity \\\"ring part\\\" has 9 points"), std::string::npos) << logs[0];
    EXPECT_NE(logs[1].find("\\\"hook\\\" is not convex"), std::string::npos) << logs[1];
}

} // namespace
} // namespace wj
