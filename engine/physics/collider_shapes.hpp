#pragma once
// Turns a collider, placed in its body's frame, into Box2D shapes.
//
// Private to the physics stage: this is the one place besides the stage that names Box2D types.

#include "game/platform/physics.hpp"

#include <box2d/b2_circle_shape.h>
#include <box2d/b2_edge_shape.h>
#include <box2d/b2_polygon_shape.h>

#include <string>
#include <vector>

namespace wj::physics_detail {

/// Where a collider's entity sits in its body's frame: a shift, a turn (radians), then its scale.
struct shape_frame {
    float x = 0.0f;
    float y = 0.0f;
    float angle = 0.0f;
    float sx = 1.0f;
    float sy = 1.0f;

    friend bool operator==(const shape_frame&, const shape_frame&) = default;
};

/// The collider data a set of shapes was built from, to tell when it must be built again.
struct shape_inputs {
    shape_frame frame;
    vec2 offset{};
    vec2 size{};
    float radius = 0.0f;
    std::vector<vec2> points;

    /// True when `c` placed at `f` would build exactly these shapes again.
    bool same_as(const collider& c, const shape_frame& f) const;
    void take(const collider& c, const shape_frame& f);
};

/// The shapes of one collider: one polygon for a box or polygon, one circle, or one edge per
/// segment. Empty when the collider has no extent at its current scale or its data is unusable.
struct collider_shapes {
    b2Shape::Type type = b2Shape::e_polygon;
    std::vector<b2PolygonShape> polygons;
    std::vector<b2CircleShape> circles;
    std::vector<b2EdgeShape> edges;
    /// The thinnest extent of the shapes; 0 when they are only segments.
    float thinnest = 0.0f;
    /// How far the shapes reach from the body's origin.
    float reach = 0.0f;

    std::size_t count() const { return polygons.size() + circles.size() + edges.size(); }
    const b2Shape& at(std::size_t i) const;
    void clear();
};

/// Builds the shapes of `c` placed at `f`. When the data is unusable, `problem` says why (it
/// names no entity: the caller knows where the collider sits).
void build_shapes(const collider& c, const shape_frame& f, collider_shapes& out, std::string& problem);

/// The convex hull of up to b2_maxPolygonVertices points, counter-clockwise, with points closer
/// than Box2D's weld distance merged. Returns the hull's size (below 3: no area).
int convex_hull(const b2Vec2* points, int count, b2Vec2* hull);

} // namespace wj::physics_detail
