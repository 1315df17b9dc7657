// The stepped update: sub-steps that let nothing jump over a thin collider, the frame that rides
// with the course, and rigid bodies moved by the physics.

#include "game/platform/tweens.hpp"
#include "tests/engine/physics/physics_world.hpp"

#include <box2d/b2_body.h>
#include <box2d/b2_circle_shape.h>
#include <box2d/b2_edge_shape.h>
#include <box2d/b2_fixture.h>
#include <box2d/b2_polygon_shape.h>
#include <box2d/b2_world.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace wj {
namespace {

using testing::mover;
using testing::physics_world;
using testing::probe;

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
        watcher.add<rigid_body>().gravity_scale = 0.0f;
        watcher.add<mover>().velocity = {pace, 0, 0};
        entity& line = pw.make("line", {0, -3, 0});
        pw.box(line, {8.9f, 0.3f});
        auto& heard = line.add<probe>();
        line.add<mover>().velocity = {0, -9, 0};
        pw.tw.step(30);
        ASSERT_EQ(heard.collisions.size(), 1u);
        EXPECT_EQ(heard.collisions[0].other_name, "watcher");
        EXPECT_EQ(heard.collisions[0].body_name, "watcher");
        const float t = 30.0f / 60.0f;
        EXPECT_NEAR(line.position().y, -3.0f - 9.0f * t, 1e-3);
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
                pw.tw.run_for(1.0, r.dt);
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
        rb.mass = 2.0f;
        rb.gravity_scale = 0.0f;
        pw.box(crumb, {0.3f, 0.3f});
        pw.tw.step();
        rb.add_impulse({50, -50});
        EXPECT_FLOAT_EQ(rb.velocity.x, 25.0f);
        EXPECT_FLOAT_EQ(rb.velocity.y, -25.0f);
        pw.tw.step(30);
        EXPECT_NEAR(rb.velocity.x, 25.0f, 1e-4);
        EXPECT_NEAR(rb.velocity.y, -25.0f, 1e-4);
        EXPECT_NEAR(crumb.position().x, 1.0f + 25.0f * 0.5f, 1e-3);
        EXPECT_NEAR(crumb.position().y, 2.0f - 25.0f * 0.5f, 1e-3);
    }
}

TEST(RigidBodies, GravityPullsDynamicBodiesAndDragSlowsThemWhateverTheCourseDoes) {
    struct outcome {
        float fall_v, fall_y, drag_v, drag_y;
    };
    std::vector<outcome> seen;
    for (const float course : {0.0f, -9.0f, -12.0f}) {
        SCOPED_TRACE(course);
        physics_world pw;
        pw.drift_course(course);
        auto& free_fall = pw.make("free", {0, 0, 0}).add<rigid_body>();
        auto& dragged = pw.make("dragged", {5, 0, 0}).add<rigid_body>();
        dragged.linear_drag = 2.0f;
        pw.box(dragged.self(), {0.3f, 0.3f});
        auto& fixed = pw.make("fixed", {-5, 0, 0}).add<rigid_body>();
        fixed.kind = body_kind::fixed;
        pw.tw.step(60);
        EXPECT_NEAR(free_fall.velocity.y, -9.81f, 1e-3);
        EXPECT_NEAR(free_fall.self().position().y, -0.5f * 9.81f, 0.1f);
        EXPECT_NEAR(free_fall.self().position().x, 0.0f, 1e-4);
        EXPECT_LT(dragged.velocity.y, -1.0f);
        EXPECT_GT(dragged.velocity.y, free_fall.velocity.y + 3.0f);
        EXPECT_NEAR(dragged.velocity.x, 0.0f, 1e-4);
        EXPECT_EQ(fixed.self().position(), (vec3{-5, 0, 0}));
        seen.push_back(
            {free_fall.velocity.y, free_fall.self().position().y, dragged.velocity.y, dragged.self().position().y});
    }
    // Box2D's working frame rides with the course; the bodies must not feel it.
    for (const outcome& o : seen) {
        EXPECT_NEAR(o.fall_v, seen[0].fall_v, 1e-3);
        EXPECT_NEAR(o.fall_y, seen[0].fall_y, 1e-3);
        EXPECT_NEAR(o.drag_v, seen[0].drag_v, 1e-3);
        EXPECT_NEAR(o.drag_y, seen[0].drag_y, 1e-3);
    }
}

TEST(RigidBodies, ABodyWithNothingToMeetMovesToTheBitAsOneWithACollider) {
    // The stage moves a dynamic body without colliders itself; Box2D moves one with a collider
    // that meets nothing. Falling with drag, pushed mid-way, and coasting until Box2D puts it to
    // sleep, with and without the course on the move, both must go exactly the same way.
    struct motion {
        float gravity;
        float drag;
        vec2 velocity;
    };
    for (const float course : {0.0f, -9.0f}) {
        for (const motion& m : {motion{1.0f, 0.5f, {0.3f, 2.0f}}, motion{0.0f, 3.0f, {0.4f, -0.2f}}}) {
            SCOPED_TRACE(::testing::Message() << "course " << course << ", gravity " << m.gravity);
            physics_world pw;
            pw.drift_course(course);
            rigid_body* bodies[2] = {};
            for (int i = 0; i < 2; ++i) {
                auto& rb = pw.make(i == 0 ? "loose" : "with collider", {1.25f, -0.75f, 0}).add<rigid_body>();
                rb.gravity_scale = m.gravity;
                rb.linear_drag = m.drag;
                rb.mass = 3.0f;
                rb.velocity = m.velocity;
                bodies[i] = &rb;
            }
            // A circle about the body's origin leaves its centre of mass exactly there.
            auto& ring = bodies[1]->self().add<circle_collider>();
            ring.radius = 0.1f;
            ring.trigger = true;
            for (int frame = 0; frame < 240; ++frame) {
                if (frame == 40) {
                    for (rigid_body* rb : bodies) {
                        rb->add_impulse({1.5f, 0.5f});
                    }
                }
                pw.tw.step(1);
                ASSERT_EQ(bodies[0]->self().position(), bodies[1]->self().position()) << "frame " << frame;
                ASSERT_EQ(bodies[0]->velocity.x, bodies[1]->velocity.x) << "frame " << frame;
                ASSERT_EQ(bodies[0]->velocity.y, bodies[1]->velocity.y) << "frame " << frame;
            }
            if (m.gravity == 0.0f && course == 0.0f) {
                // Coasted to rest, and put to sleep, which stops it dead.
                EXPECT_EQ(bodies[0]->velocity.x, 0.0f);
                EXPECT_EQ(bodies[0]->velocity.y, 0.0f);
            }
        }
    }
}

TEST(RigidBodies, ContactsAndBodiesCarryOnWhenTheCourseHasComeAVeryLongWay) {
    // Two minutes of a fast run in a few seconds: the course travels hundreds of units.
    physics_world pw;
    pw.drift_course(-60.0f);
    entity& player = pw.make("player", {0, 0, 0});
    pw.box(player, {0.9f, 0.9f});
    auto& crumb = pw.make("crumb", {0, 3, 0}).add<rigid_body>();
    crumb.gravity_scale = 0.0f;
    crumb.velocity = {1, 0};
    std::vector<probe*> rings;
    for (int i = 1; i <= 4; ++i) {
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
    EXPECT_EQ(player.position(), (vec3{0, 0, 0}));
}

TEST(Contacts, AFixedBodyRidingThroughTheCoursesFrameMeetsWhatComesDownOnTheFrameItTouches) {
    // The walls stand still while the course comes down, so in the frame the physics works in
    // they are the ones moved, frame after frame, by a course step each time. Whatever room the
    // broad phase keeps them in, a coin coming down with the course is met on the very frame its
    // box first overlaps the wall's, and once.
    for (const float speed : {-1.0f, -7.0f, -12.0f, -25.0f}) {
        SCOPED_TRACE(speed);
        physics_world pw;
        pw.drift_course(speed);
        entity& wall = pw.make("wall", {0, 0, 0});
        pw.box(wall, {0.16f, 18.0f});
        wall.add<rigid_body>().kind = body_kind::fixed;
        // Just beside the wall's top, coming down into it from above and to the side.
        entity& coin = pw.make("coin", {0.45f, 9.6f, 0});
        pw.box(coin, {0.7f, 0.7f}, true);
        coin.add<mover>().velocity = {-0.4f, speed, 0};
        auto& heard = coin.add<probe>();
        int met_at = -1;
        int first_overlap = -1;
        for (int frame = 1; frame <= 240 && coin.position().y > -9.0f; ++frame) {
            pw.tw.step();
            const vec3 c = coin.position();
            // Box2D's boxes touch a little early: each has a skin of 0.01.
            const bool overlaps = std::abs(c.x) < 0.35f + 0.08f + 0.02f && c.y - 0.35f < 9.0f + 0.02f;
            if (overlaps && first_overlap < 0) {
                first_overlap = frame;
            }
            if (!heard.triggers.empty() && met_at < 0) {
                met_at = frame;
            }
        }
        ASSERT_GT(first_overlap, 0);
        EXPECT_EQ(met_at, first_overlap);
        EXPECT_EQ(heard.triggers.size(), 1u);
    }
}

TEST(BroadPhase, AFixturesBoxCoversItsShapeWhereItWasAndWhereItIsAfterEveryMove) {
    // The stage files every fixture's box itself when a move leaves the two transforms equal; the
    // box must be the one the library's own arithmetic gives, after a placement (the same
    // transform twice) and after a step that moves and turns the body (two transforms).
    b2PolygonShape box;
    box.SetAsBox(0.35f, 0.14f, {0.1f, 1.56f}, 0.3f);
    b2CircleShape circle;
    circle.m_p.Set(0.2f, -0.1f);
    circle.m_radius = 0.35f;
    b2EdgeShape edge;
    edge.SetTwoSided({-4.45f, 0.0f}, {4.45f, 0.2f});
    const b2Shape* shapes[] = {&box, &circle, &edge};
    for (const b2Shape* shape : shapes) {
        SCOPED_TRACE(static_cast<int>(shape->GetType()));
        b2World w({0.0f, -9.8f});
        b2BodyDef def;
        def.type = b2_dynamicBody;
        b2Body* body = w.CreateBody(&def);
        b2FixtureDef fd;
        fd.shape = shape;
        fd.density = 1.0f;
        b2Fixture* f = body->CreateFixture(&fd);
        const auto expect_box = [&](const b2Transform& from, const b2Transform& to) {
            b2AABB a;
            b2AABB b;
            shape->ComputeAABB(&a, from, 0);
            shape->ComputeAABB(&b, to, 0);
            b2AABB both;
            both.Combine(a, b);
            const b2AABB& filed = f->GetAABB(0);
            EXPECT_EQ(filed.lowerBound.x, both.lowerBound.x);
            EXPECT_EQ(filed.lowerBound.y, both.lowerBound.y);
            EXPECT_EQ(filed.upperBound.x, both.upperBound.x);
            EXPECT_EQ(filed.upperBound.y, both.upperBound.y);
        };
        body->SetTransform({1.25f, -3.5f}, 0.7f);
        expect_box(body->GetTransform(), body->GetTransform());
        body->SetLinearVelocity({6.0f, 2.0f});
        body->SetAngularVelocity(3.0f);
        for (int k = 0; k < 3; ++k) {
            const b2Transform before = body->GetTransform();
            w.Step(1.0f / 60.0f, 8, 3);
            expect_box(before, body->GetTransform());
        }
    }
}

} // namespace
} // namespace wj
