#pragma once
// The physics tests' world: a test world with the Box2D stage installed, and components that
// write down what their entity hears or move it as the course moves.

#include "engine/physics/box2d_stage.hpp"
#include "game/platform/physics.hpp"
#include "tests/support/test_world.hpp"

#include <memory>
#include <string>
#include <vector>

namespace wj::testing {

// Writes down every contact and press its entity hears.
struct probe : component {
    struct heard {
        collider* other;
        collider_kind kind;
        std::string other_name;
        std::string body_name; // collisions only
    };
    std::vector<heard> triggers;
    std::vector<heard> collisions;
    int presses = 0;
    // Switched off on this entity's first trigger contact, before the other side hears it.
    collider* switch_off = nullptr;

    void on_trigger_begin(collider& other) override {
        triggers.push_back({&other, other.kind(), other.self().name(), {}});
        if (switch_off) {
            switch_off->set_enabled(false);
        }
    }
    void on_collision_begin(const collision& hit) override {
        collisions.push_back({hit.other, hit.other->kind(), hit.other->self().name(), hit.other_body_entity->name()});
    }
    void on_press() override { ++presses; }
};

// Moves its entity by a fixed velocity every frame, as the course scrolls.
struct mover : component {
    vec3 velocity{};
    void on_frame() override { self().set_position(self().position() + velocity * frame_time()); }
};

struct physics_world {
    test_world tw;
    std::unique_ptr<physics_stage> stage = make_box2d_physics(tw.w());

    physics_world() { tw.w().set_physics(stage.get()); }
    ~physics_world() { tw.w().set_physics(nullptr); }

    entity& make(const std::string& name, vec3 at) {
        entity& e = tw.w().create_entity(name);
        e.set_position(at);
        return e;
    }
    box_collider& box(entity& e, vec2 size, bool trigger = false) {
        auto& b = e.add<box_collider>();
        b.size = size;
        b.trigger = trigger;
        return b;
    }
    // Most colliders of the play field come down together; these do so far off to the side, so
    // that the tests run both with and without a course on the move.
    void drift_course(float speed) {
        if (speed == 0.0f) {
            return;
        }
        for (int i = 0; i < 9; ++i) {
            entity& e = make("course", {200.0f + 3.0f * static_cast<float>(i), 0, 0});
            box(e, {0.5f, 0.5f});
            e.add<mover>().velocity = {0, speed, 0};
        }
    }
};

} // namespace wj::testing
