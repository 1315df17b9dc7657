/*
 * Turns one collider, seen through its frame in the body, into the Box2D shapes its fixtures are
 * made from, and remembers the inputs so that unchanged colliders are not rebuilt. The stage first
 * compares the collider with the remembered inputs; on a difference it builds the shapes and then
 * takes the new inputs. Building scales, turns and shifts the points into the body's frame, and
 * also gives the thinnest extent and the reach from the body's origin. An outline that cannot be
 * used as given comes back as a problem text, while a collapsed shape just yields no shapes.
 */
#include "engine/physics/collider_shapes.hpp"

#include <algorithm>
#include <cmath>

namespace wj::physics_detail {

namespace {

// Below this a box side or a radius has collapsed (a collider tweened to scale 0): it touches
// nothing rather than becoming a degenerate shape that Box2D would replace by a unit box.
constexpr float least_extent = b2_linearSlop;
// Box2D merges polygon points closer than this; the hull is built the same way.
constexpr float weld_distance = 0.5f * b2_linearSlop;

// Exact comparison on purpose: any change, however small, counts as new input, and a NaN
// coordinate never equals itself, so it forces a rebuild each time.
bool same(vec2 a, vec2 b) {
    return a.x == b.x && a.y == b.y;
}

// Null for boxes and circles; same_as and take dereference the result only in their polygon and
// edge cases.
const std::vector<vec2>* points_of(const collider& c) {
    if (c.kind() == collider_kind::polygon) {
        return &static_cast<const polygon_collider&>(c).points;
    }
    if (c.kind() == collider_kind::edge) {
        return &static_cast<const edge_collider&>(c).points;
    }
    return nullptr;
}

float cross(b2Vec2 a, b2Vec2 b) {
    return a.x * b.y - a.y * b.x;
}

// Keeps a reference to the frame, so it must not outlive it. Example: scale (2, 1), a quarter turn
// and shift (3, 4) take the point (1, 0) to (2, 0), then (0, 2), then (3, 6).
struct placer {
    explicit placer(const shape_frame& f) : f_(f), c_(std::cos(f.angle)), s_(std::sin(f.angle)) {}
    // Scale in the collider's own frame first, then turn and shift into the body's.
    b2Vec2 operator()(vec2 p) const {
        const float x = p.x * f_.sx;
        const float y = p.y * f_.sy;
        return {f_.x + c_ * x - s_ * y, f_.y + s_ * x + c_ * y};
    }

private:
    const shape_frame& f_;
    float c_;
    float s_;
};

// The smallest distance between two parallel lines enclosing the convex polygon.
float width_of(const b2Vec2* hull, int n) {
    // Negative means no edge measured yet, so the first edge always sets it. A 2 by 1 rectangle
    // gives 1, 2, 1, 2 over its edges, hence 1.
    float thinnest = -1.0f;
    for (int i = 0; i < n; ++i) {
        const b2Vec2 a = hull[i];
        b2Vec2 edge = hull[(i + 1) % n] - a;
        edge.Normalize();
        float widest = 0.0f;
        for (int j = 0; j < n; ++j) {
            // The hull runs counter-clockwise, so its points lie to the left of each edge and the
            // cross product with the unit edge is their distance from it.
            widest = std::max(widest, cross(edge, hull[j] - a));
        }
        if (thinnest < 0.0f || widest < thinnest) {
            thinnest = widest;
        }
    }
    return std::max(thinnest, 0.0f);
}

float area_of(const b2Vec2* hull, int n) {
    float twice = 0.0f;
    for (int i = 0; i < n; ++i) {
        twice += cross(hull[i], hull[(i + 1) % n]);
    }
    return 0.5f * twice;
}

} // namespace

bool shape_inputs::same_as(const collider& c, const shape_frame& f) const {
    if (!(frame == f) || !same(offset, c.offset)) {
        return false;
    }
    switch (c.kind()) {
    case collider_kind::box:
        return same(size, static_cast<const box_collider&>(c).size);
    case collider_kind::circle:
        return radius == static_cast<const circle_collider&>(c).radius;
    case collider_kind::polygon:
    case collider_kind::edge: {
        const auto& now = *points_of(c);
        return std::equal(points.begin(), points.end(), now.begin(), now.end(), same);
    }
    }
    return false;
}

// Writes only the fields of the collider's own kind, the same ones same_as reads for that kind.
void shape_inputs::take(const collider& c, const shape_frame& f) {
    frame = f;
    offset = c.offset;
    switch (c.kind()) {
    case collider_kind::box:
        size = static_cast<const box_collider&>(c).size;
        break;
    case collider_kind::circle:
        radius = static_cast<const circle_collider&>(c).radius;
        break;
    case collider_kind::polygon:
    case collider_kind::edge:
        points = *points_of(c);
        break;
    }
}

// Treats the three lists as one, polygons first, then circles, then edges. The index is not
// checked: it must be below the total count.
const b2Shape& collider_shapes::at(std::size_t i) const {
    if (i < polygons.size()) {
        return polygons[i];
    }
    i -= polygons.size();
    if (i < circles.size()) {
        return circles[i];
    }
    return edges[i - circles.size()];
}

// The type is left alone, since build_shapes sets it for each kind.
void collider_shapes::clear() {
    polygons.clear();
    circles.clear();
    edges.clear();
    thinnest = 0.0f;
    reach = 0.0f;
}

// Writes the hull counter-clockwise and returns its size. Below 3 there is no area, and with fewer
// than 3 distinct points `hull` is not written at all. `hull` needs room for b2_maxPolygonVertices
// points.
int convex_hull(const b2Vec2* points, int count, b2Vec2* hull) {
    b2Vec2 kept[b2_maxPolygonVertices];
    int n = 0;
    for (int i = 0; i < count && n < b2_maxPolygonVertices; ++i) {
        bool near_one = false;
        for (int j = 0; j < n; ++j) {
            near_one = near_one || b2DistanceSquared(points[i], kept[j]) < weld_distance * weld_distance;
        }
        if (!near_one) {
            kept[n++] = points[i];
        }
    }
    if (n < 3) {
        return n;
    }
    std::sort(kept, kept + n, [](b2Vec2 a, b2Vec2 b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    // Lower then upper chain; points on a straight run are dropped.
    b2Vec2 chain[2 * b2_maxPolygonVertices];
    int k = 0;
    for (int i = 0; i < n; ++i) {
        while (k >= 2 && cross(chain[k - 1] - chain[k - 2], kept[i] - chain[k - 2]) <= 0.0f) {
            --k;
        }
        chain[k++] = kept[i];
    }
    // `lower` protects the finished lower chain from being popped by the upper one.
    for (int i = n - 2, lower = k + 1; i >= 0; --i) {
        while (k >= lower && cross(chain[k - 1] - chain[k - 2], kept[i] - chain[k - 2]) <= 0.0f) {
            --k;
        }
        chain[k++] = kept[i];
    }
    // The upper chain ends on the starting point again, so the last entry is dropped. Points 0, 1,
    // 2 on a line leave the chain 0, 2, 0, which gives size 2.
    const int size = k - 1;
    std::copy(chain, chain + size, hull);
    return size;
}

void build_shapes(const collider& c, const shape_frame& f, collider_shapes& out, std::string& problem) {
    out.clear();
    problem.clear();
    const placer place(f);
    const vec2 o = c.offset;
    switch (c.kind()) {
    case collider_kind::box: {
        out.type = b2Shape::e_polygon;
        const vec2 size = static_cast<const box_collider&>(c).size;
        // A negative scale mirrors the box, and its half extents must stay positive: size 2 by 1
        // at scale (-1, 3) gives 1 and 1.5.
        const float hx = 0.5f * std::abs(size.x * f.sx);
        const float hy = 0.5f * std::abs(size.y * f.sy);
        if (hx < least_extent || hy < least_extent) {
            return;
        }
        const b2Vec2 centre = place(o);
        out.polygons.emplace_back().SetAsBox(hx, hy, centre, f.angle);
        out.thinnest = 2.0f * std::min(hx, hy);
        out.reach = centre.Length() + std::hypot(hx, hy);
        return;
    }
    case collider_kind::circle: {
        out.type = b2Shape::e_circle;
        // A circle stays round under uneven scale by following the larger one: radius 0.5 at scale
        // (2, 1) becomes 1.
        const float r = static_cast<const circle_collider&>(c).radius * std::max(std::abs(f.sx), std::abs(f.sy));
        if (r < least_extent) {
            return;
        }
        auto& circle = out.circles.emplace_back();
        circle.m_p = place(o);
        circle.m_radius = r;
        out.thinnest = 2.0f * r;
        out.reach = circle.m_p.Length() + r;
        return;
    }
    case collider_kind::polygon: {
        out.type = b2Shape::e_polygon;
        const auto& points = static_cast<const polygon_collider&>(c).points;
        const int n = static_cast<int>(points.size());
        if (n < 3 || n > b2_maxPolygonVertices) {
            problem = "has " + std::to_string(n) + " points; a polygon takes 3 to " +
                      std::to_string(b2_maxPolygonVertices) + " (split a larger outline into several)";
            return;
        }
        b2Vec2 raw[b2_maxPolygonVertices];
        b2Vec2 placed[b2_maxPolygonVertices];
        b2Vec2 hull[b2_maxPolygonVertices];
        std::fill(std::begin(hull), std::end(hull), b2Vec2(0.0f, 0.0f));
        for (int i = 0; i < b2_maxPolygonVertices; ++i) {
            raw[i].SetZero();
            placed[i].SetZero();
        }
        for (int i = 0; i < n; ++i) {
            raw[i] = {o.x + points[i].x, o.y + points[i].y};
            placed[i] = place({raw[i].x, raw[i].y});
        }
        // The outline is judged before scaling, so a good polygon tweened to scale 0 is not
        // reported as a problem.
        const int raw_hull = convex_hull(raw, n, hull);
        if (raw_hull < 3) {
            problem = "has points that enclose no area";
            return;
        }
        if (raw_hull < n) {
            // Still usable: it collides as its hull, which is what the player would not expect.
            problem = "is not convex (or repeats a point); it collides as its convex hull";
        }
        const int h = convex_hull(placed, n, hull);
        // Flattened by its frame rather than badly drawn: no shape and no new problem text.
        if (h < 3 || std::abs(area_of(hull, h)) <= least_extent * least_extent) {
            return;
        }
        out.polygons.emplace_back().Set(hull, h);
        out.thinnest = width_of(hull, h);
        for (int i = 0; i < h; ++i) {
            out.reach = std::max(out.reach, hull[i].Length());
        }
        return;
    }
    case collider_kind::edge: {
        out.type = b2Shape::e_edge;
        const auto& points = static_cast<const edge_collider&>(c).points;
        if (points.size() < 2) {
            problem = "has " + std::to_string(points.size()) + " points; an edge needs at least 2";
            return;
        }
        b2Vec2 from = place({o.x + points[0].x, o.y + points[0].y});
        out.reach = from.Length();
        for (std::size_t i = 1; i < points.size(); ++i) {
            const b2Vec2 to = place({o.x + points[i].x, o.y + points[i].y});
            out.reach = std::max(out.reach, to.Length());
            // A short step is skipped and `from` stays put, so short steps add up: points at 0,
            // 0.6 and 1.2 weld distances give one edge from 0 to 1.2. The thinnest extent stays 0,
            // which refresh leaves out of the body's minimum.
            if (b2DistanceSquared(from, to) >= weld_distance * weld_distance) {
                out.edges.emplace_back().SetTwoSided(from, to);
                from = to;
            }
        }
        return;
    }
    }
}

} // namespace wj::physics_detail
