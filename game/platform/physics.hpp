#pragma once
// 2D physics: colliders, rigid bodies and the contacts between them.
//
// Colliders and bodies are data on entities; the physics step reads them, moves the bodies and
// reports begin-contacts to the components on both entities after the step.
//
// A collider without a rigid body (on its entity or an ancestor) goes wherever its entity's
// transform goes, and every collider meets every other one: the character moved by tweens
// touches rings scrolled by their frame hooks. Contacts with a collider that has no rigid body
// push nobody; only a dynamic body is pushed, by the solid colliders of other rigid bodies. A
// contact is a trigger contact when either collider is a trigger, else a collision. Both reach
// the components of the colliders' entities (and of the rigid body's entity when that is another
// one), once when they begin. A fast collider does not skip over a thin one.

#include "platform/math.hpp"
#include "platform/scene_graph.hpp"

#include <vector>

namespace wj {

class rigid_body;

enum class collider_kind : std::uint8_t { box, polygon, circle, edge };

/// A collider in its entity's local frame; it follows the entity's world transform.
class collider : public component {
public:
    explicit collider(collider_kind kind) : kind_(kind) {}

    collider_kind kind() const { return kind_; }
    bool enabled() const { return enabled_; }
    void set_enabled(bool on) { enabled_ = on; }

    /// The rigid body this collider moves with: on its entity or the nearest ancestor, or null.
    rigid_body* attached_body() const;
    /// The entity of the attached body, or the collider's own entity when it has none.
    entity& body_entity() const;

    bool has_frame_hooks() const override { return false; }

    /// Reports trigger contacts instead of collisions, and pushes nothing.
    bool trigger = false;
    /// Takes presses and makes no contacts at all (a press area larger than what it belongs to).
    bool press_only = false;
    /// Takes presses. The course's colliders turn it off: they pass over the character's press
    /// area, and a tap on a ring must still make the character leap.
    bool pressable = true;
    vec2 offset{};

private:
    collider_kind kind_;
    bool enabled_ = true;
};

class box_collider : public collider {
public:
    box_collider() : collider(collider_kind::box) {}
    vec2 size{1.0f, 1.0f};
};

/// A convex outline; a concave one is made of several.
class polygon_collider : public collider {
public:
    polygon_collider() : collider(collider_kind::polygon) {}
    std::vector<vec2> points;
};

class circle_collider : public collider {
public:
    circle_collider() : collider(collider_kind::circle) {}
    float radius = 0.5f;
};

/// An open chain of segments.
class edge_collider : public collider {
public:
    edge_collider() : collider(collider_kind::edge) {}
    std::vector<vec2> points;
};

/// dynamic: moved by the physics (gravity, impulses, contacts); kinematic: follows its entity's
/// transform and moves it further by its own velocity; fixed: follows its transform, never moves.
enum class body_kind : std::uint8_t { dynamic, kinematic, fixed };

class rigid_body : public component {
public:
    bool has_frame_hooks() const override { return false; }

    /// Changes the velocity at once by `force / mass`.
    void add_impulse(vec2 force) {
        velocity.x += force.x / mass;
        velocity.y += force.y / mass;
    }

    body_kind kind = body_kind::dynamic;
    float mass = 1.0f;
    float gravity_scale = 1.0f;
    float linear_drag = 0.0f;
    float angular_drag = 0.05f;
    vec2 velocity{};
    /// Degrees per second, counter-clockwise.
    float angular_velocity = 0.0f;
};

/// The other party of a collision contact.
struct collision {
    collider* other = nullptr;
    /// The entity of the other collider's rigid body, or of the collider when it has none.
    entity* other_body_entity = nullptr;
};

} // namespace wj
