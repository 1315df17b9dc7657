// One frame of the play field's physics: 200 course entities with colliders coming down past the
// character at the run speed (ring bands, ring borders, coins, now and then a new-level line), the
// character with its press area, and the level-up watcher following it. The whole frame is timed:
// the course's frame hook, the Box2D sub-steps and the delivery of the contacts.
//
// Arguments: whether the character leaps from wall to wall all the time, the frame rate, how many
// burst crumbs (rigid bodies without colliders, falling with drag) are in the air, and whether the
// two walls stand beside the course (fixed bodies the whole height of the field, which ride
// through the frame the physics works in as the course comes down).

#include "engine/core/world.hpp"
#include "engine/physics/box2d_stage.hpp"
#include "game/platform/display.hpp"
#include "game/platform/physics.hpp"
#include "game/platform/tweens.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace wj {
namespace {

constexpr float run_speed = 9.0f;
constexpr float bottom = -13.0f;
constexpr float course_length = 36.0f;
constexpr int course_entities = 200;

// Moves the whole course down, as each course entity's own hook would. An entity that falls off
// the bottom waits one frame switched off and comes back at the top, as a pooled copy would.
struct course_driver : component {
    std::vector<entity*> course;
    void on_frame() override {
        const float step = run_speed * frame_time();
        for (entity* e : course) {
            vec3 p = e->position();
            if (!e->active_self()) {
                e->set_active(true);
                continue;
            }
            p.y -= step;
            if (p.y < bottom) {
                p.y += course_length;
                e->set_active(false);
            }
            e->set_position(p);
        }
    }
};

// Leaps to the other wall every 0.4 s when asked to.
struct leaper : component {
    bool leaping = false;
    float next = 0.0f;
    void on_frame() override {
        if (!leaping || game_time() < next) {
            return;
        }
        next = static_cast<float>(game_time()) + 0.4f;
        tween_local_x(self(), self().position().x < 0.0f ? 4.45f : -4.45f, 0.36f);
    }
};

struct follower : component {
    entity* target = nullptr;
    void on_frame() override { self().set_position(target->position()); }
};

// A crumb that has fallen out of sight is thrown up again from where the burst was.
struct crumb_thrower : component {
    rigid_body* body = nullptr;
    vec2 throw_velocity{};
    void on_frame() override {
        if (self().position().y < bottom) {
            self().set_position({0, 0, 0});
            body->velocity = throw_velocity;
        }
    }
};

struct counter : component {
    static inline long contacts = 0;
    void on_trigger_begin(collider&) override { ++contacts; }
    void on_collision_begin(const collision&) override { ++contacts; }
};

void physics_frame(benchmark::State& state) {
    const bool leaping = state.range(0) != 0;
    const float dt = 1.0f / static_cast<float>(state.range(1));
    const auto crumbs = static_cast<int>(state.range(2));
    const bool walls = state.range(3) != 0;
    world w;
    w.make_current();
    w.set_log_to_stderr(false);
    auto stage = make_box2d_physics(w);
    w.set_physics(stage.get());

    entity& player = w.create_entity("Player", "Player");
    player.set_position({-4.45f, -5.23f, 0});
    player.add<sprite>().order = 5;
    player.add<box_collider>().size = {0.9f, 0.9f};
    auto& press_area = player.add<circle_collider>();
    press_area.radius = 30.0f;
    press_area.trigger = true;
    press_area.press_only = true;
    player.add<leaper>().leaping = leaping;
    player.add<counter>();

    entity& watcher = w.create_entity("newPlayer", "newPlayer");
    watcher.add<box_collider>().size = {0.8f, 0.8f};
    watcher.add<rigid_body>().gravity_scale = 0.0f;
    watcher.add<follower>().target = &player;

    if (walls) {
        for (const float x : {-4.98f, 4.98f}) {
            entity& wall = w.create_entity("wall");
            wall.set_position({x, 0, 0});
            wall.add<box_collider>().size = {0.16f, 18.0f};
            wall.add<rigid_body>().kind = body_kind::fixed;
        }
    }

    auto& driver = w.create_entity("course").add<course_driver>();
    const float lanes[] = {-4.45f, -2.2f, 0.0f, 2.2f, 4.45f};
    for (int i = 0; i < course_entities; ++i) {
        const float y = bottom + course_length * static_cast<float>(i) / static_cast<float>(course_entities);
        entity& e = w.create_entity("course entity");
        e.set_position({lanes[i % 5], y, 0});
        e.add<sprite>().order = 3;
        if (i % 50 == 49) {
            e.set_position({-0.42f, y, 0});
            e.add<box_collider>().size = {8.9f, 0.3f};
        } else if (i % 3 == 0) {
            e.set_tag("rings");
            auto& band = e.add<polygon_collider>();
            band.points = {{-1.2f, -0.1f}, {1.2f, -0.1f}, {1.2f, 0.1f}, {-1.2f, 0.1f}};
            band.trigger = true;
        } else if (i % 3 == 1) {
            e.set_tag("ringsborder");
            e.add<box_collider>().size = {0.3f, 0.3f};
        } else {
            e.set_tag("Coin");
            auto& coin = e.add<box_collider>();
            coin.size = {0.7f, 0.7f};
            coin.trigger = true;
        }
        e.add<counter>();
        driver.course.push_back(&e);
    }
    for (int i = 0; i < crumbs; ++i) {
        entity& e = w.create_entity("crumb");
        e.add<sprite>().order = 12;
        auto& body = e.add<rigid_body>();
        body.mass = 8.0f;
        body.linear_drag = 0.5f;
        const float a = 6.2831853f * static_cast<float>(i) / static_cast<float>(std::max(crumbs, 1));
        auto& thrower = e.add<crumb_thrower>();
        thrower.body = &body;
        thrower.throw_velocity = {6.0f * std::cos(a), 6.0f * std::sin(a) + 4.0f};
        body.velocity = thrower.throw_velocity;
    }
    // Past the first frames, where every body is made.
    for (int i = 0; i < 120; ++i) {
        w.step(dt);
    }

    counter::contacts = 0;
    for (auto _ : state) {
        w.step(dt);
    }
    state.counters["contacts_per_frame"] =
        benchmark::Counter(static_cast<double>(counter::contacts) / static_cast<double>(state.iterations()));
    w.set_physics(nullptr);
}

BENCHMARK(physics_frame)
    ->ArgNames({"leaping", "hz", "crumbs", "walls"})
    ->Args({0, 60, 0, 0})
    ->Args({1, 60, 0, 0})
    ->Args({1, 30, 0, 0})
    ->Args({1, 60, 12, 0})
    ->Args({1, 60, 0, 1})
    ->Args({1, 60, 12, 1})
    ->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace wj
