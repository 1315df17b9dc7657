// The stepped update: a frame cut into as many Box2D sub-steps as the fastest collider needs,
// in a frame that rides along with the course, and the dynamic bodies read back into their
// entities afterwards. The contacts the sub-steps found are handed out once they are over.

#include "engine/physics/stage_state.hpp"

#include <box2d/b2_broad_phase.h>
#include <box2d/b2_dynamic_tree.h>
#include <box2d/b2_fixture.h>
#include <box2d/b2_timer.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

// Box2D 2.4 times each step for its profile (b2World::GetProfile) with a timer that reads the
// wall clock when made and several times more in every island of every step. The game never
// reads that profile, and those clock reads were a third of the headless runner's time. These
// definitions stand in for the library's (the program's own come first, also for the library's
// calls into itself): the timer reads no clock and always says 0 ms.
b2Timer::b2Timer() = default;
void b2Timer::Reset() {}
float b2Timer::GetMilliseconds() const {
    return 0.0f;
}

// Box2D files each fixture's box in a tree, grown by 0.1 on every side, and files it again only
// when the fixture leaves that grown box. A body Box2D moves itself gets more room ahead of it, in
// the direction it goes; a body set where it belongs (b2Body::SetTransform, as `place` sets every
// body that follows its entity) gets none, and the walls and the character ride through the
// course's frame by 0.1 to 0.4 a frame: nearly every placement took the box out of the tree and
// put it back, rebalancing the tree each time. This definition stands in for the library's, as the
// timer's above does: a placed box that has left its room gets room ahead in the direction it went
// since it was filed, as much as the library gives a body it moves, up to a bound; a box put
// somewhere else at once (a pooled copy taken again) gets the library's room alone. What touches
// what does not change: Box2D makes a contact for every pair of overlapping grown boxes and then
// tests the shapes themselves, so more room only makes more pairs to test. The page links Box2D
// built with it into one program, where the library's own definition cannot be stood in for:
// there the library's stays.
#if !defined(__EMSCRIPTEN__)

namespace placed_boxes {

// The library's own room on every side and its look-ahead for a body it moves.
constexpr float room = b2_aabbExtension;
constexpr float look_ahead = b2_aabbMultiplier;
// The most room ahead a placed box gets, and the furthest it may have gone since it was filed to
// count as moving along rather than put somewhere else.
constexpr float most_ahead = 0.5f;

float ahead(float moved) {
    return std::clamp(look_ahead * moved, -most_ahead, most_ahead);
}

} // namespace placed_boxes

bool b2DynamicTree::MoveProxy(int32 proxy_id, const b2AABB& aabb, const b2Vec2& displacement) {
    b2Assert(0 <= proxy_id && proxy_id < m_nodeCapacity);
    b2Assert(m_nodes[proxy_id].IsLeaf());

    const b2AABB& filed = m_nodes[proxy_id].aabb;
    const bool placed = displacement.x == 0.0f && displacement.y == 0.0f;
    if (placed && filed.Contains(aabb)) {
        return false;
    }
    b2Vec2 d = placed_boxes::look_ahead * displacement;
    if (placed) {
        const b2Vec2 moved = aabb.GetCenter() - filed.GetCenter();
        if (std::abs(moved.x) <= placed_boxes::most_ahead && std::abs(moved.y) <= placed_boxes::most_ahead) {
            d.Set(placed_boxes::ahead(moved.x), placed_boxes::ahead(moved.y));
        }
    }
    b2AABB fat;
    fat.lowerBound = aabb.lowerBound - b2Vec2(placed_boxes::room, placed_boxes::room);
    fat.upperBound = aabb.upperBound + b2Vec2(placed_boxes::room, placed_boxes::room);
    (d.x < 0.0f ? fat.lowerBound.x : fat.upperBound.x) += d.x;
    (d.y < 0.0f ? fat.lowerBound.y : fat.upperBound.y) += d.y;

    if (!placed && filed.Contains(aabb)) {
        // As the library does for a body it moves: a box far larger than it needs is filed again.
        b2AABB huge = fat;
        const float slack = 4.0f * placed_boxes::room;
        huge.lowerBound -= b2Vec2(slack, slack);
        huge.upperBound += b2Vec2(slack, slack);
        if (huge.Contains(filed)) {
            return false;
        }
    }

    RemoveLeaf(proxy_id);
    m_nodes[proxy_id].aabb = fat;
    InsertLeaf(proxy_id);
    m_nodes[proxy_id].moved = true;
    return true;
}

// Box2D brings a fixture's broad-phase box up to date from the transforms before and after a
// move, working out the shape's box at each. A body set where it belongs (b2Body::SetTransform)
// passes the same transform twice, and so does a follower the solver has left where it was: the
// two boxes are one and the same, worked out twice. This definition stands in for the library's
// like the two above and does the library's arithmetic, but works the box out once when the two
// transforms are equal to the bit; the box, the room and the displacement come out the same.
void b2Fixture::Synchronize(b2BroadPhase* broad_phase, const b2Transform& transform1, const b2Transform& transform2) {
    const bool unmoved = std::memcmp(&transform1, &transform2, sizeof(b2Transform)) == 0;
    for (int32 i = 0; i < m_proxyCount; ++i) {
        b2FixtureProxy* proxy = m_proxies + i;
        b2AABB aabb1;
        b2AABB aabb2;
        m_shape->ComputeAABB(&aabb2, transform2, proxy->childIndex);
        if (unmoved) {
            aabb1 = aabb2;
        } else {
            m_shape->ComputeAABB(&aabb1, transform1, proxy->childIndex);
        }
        proxy->aabb.Combine(aabb1, aabb2);
        const b2Vec2 displacement = aabb2.GetCenter() - aabb1.GetCenter();
        broad_phase->MoveProxy(proxy->proxyId, proxy->aabb, displacement);
    }
}

#endif

namespace wj::physics_detail {

namespace {

constexpr int velocity_iterations = 8;
constexpr int position_iterations = 3;

// A sub-step moves nothing further than its thinnest extent, and asks no collider for less than
// this (hair-thin ones would ask for hundreds); the cap bounds a frame's cost whatever happens.
constexpr float least_travel = 0.05f;
constexpr int most_substeps = 64;

// Bodies placed within this of where they should be stay where they are: the course's steps are
// equal only up to the rounding of each entity's own position.
constexpr float placement_tolerance = 1.0e-4f;
// The riding frame is brought back to the game's origin before floats lose their grip.
constexpr float rebase_distance = 64.0f;

// The shortest turn from one angle to another, in degrees. Most bodies do not turn at all, and
// the remainder of nothing is nothing: the library call is left out for them.
float turn_between(float from, float to) {
    const float d = to - from;
    return d == 0.0f ? d : std::remainder(d, 360.0f);
}

pose between(const pose& from, const pose& to, float t) {
    const float turn = turn_between(from.angle, to.angle);
    return {from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t, from.angle + turn * t};
}

bool near(vec2 a, vec2 b) {
    return std::abs(a.x - b.x) <= placement_tolerance && std::abs(a.y - b.y) <= placement_tolerance;
}

bool same(vec2 a, vec2 b) {
    return a.x == b.x && a.y == b.y;
}

} // namespace

void box2d_stage::place(body_rec& b, const pose& p) {
    b.placed = p;
    b.b->SetTransform({p.x, p.y}, p.angle * to_radians);
    if (b.loose) {
        // Where Box2D has just put its sleeping body.
        b.motion.p = b.b->GetPosition();
        b.motion.c = b.b->GetWorldCenter();
        b.motion.a = b.b->GetAngle();
    }
}

void box2d_stage::put(body_rec& b, const pose& p) {
    place(b, p);
    set_velocity(b, {0.0f, 0.0f});
    set_spin(b, 0.0f);
    if (!b.loose) {
        b.b->SetAwake(true);
    }
}

vec2 box2d_stage::shared_drift() const {
    // The displacement that more than half of the followers share, if any (a majority vote).
    vec2 candidate{};
    int lead = 0;
    for (const vec2 d : moves_) {
        if (lead == 0) {
            candidate = d;
            lead = 1;
        } else {
            lead += near(d, candidate) ? 1 : -1;
        }
    }
    int agree = 0;
    for (const vec2 d : moves_) {
        agree += near(d, candidate) ? 1 : 0;
    }
    return 2 * static_cast<std::size_t>(agree) > moves_.size() ? candidate : vec2{};
}

void box2d_stage::read_back(body_rec& b, vec2 drift_velocity) {
    entity& e = *b.owner;
    const b2Vec2 p = b.loose ? b.motion.p : b.b->GetPosition();
    e.set_position({p.x + origin_.x, p.y + origin_.y, e.position().z});
    vec3 local = e.local_angles();
    const float angle = (b.loose ? b.motion.a : b.b->GetAngle()) * to_degrees;
    local.z = e.parent() ? angle - e.parent()->angles().z : angle;
    e.set_local_angles(local);
    const b2Vec2 v = velocity_of(b);
    b.rb->velocity = {v.x + drift_velocity.x, v.y + drift_velocity.y};
    b.rb->angular_velocity = spin_of(b) * to_degrees;
    b.written_velocity = b.rb->velocity;
    b.written_drift = drift_velocity;
    b.written_spin = b.rb->angular_velocity;
    b.velocity_stale = false;
    b.last = pose_of(e);
}

void box2d_stage::rebase() {
    if (std::abs(origin_.x) <= rebase_distance && std::abs(origin_.y) <= rebase_distance) {
        return;
    }
    // Box2D moves every body and its broad-phase box at once; the contacts go on.
    const b2Vec2 shift(-origin_.x, -origin_.y);
    b2_.ShiftOrigin(shift);
    for (auto& b : bodies_) {
        b->placed.x -= shift.x;
        b->placed.y -= shift.y;
        if (b->loose) {
            b->motion.p -= shift;
            b->motion.c -= shift;
        }
    }
    origin_ = {};
}

void box2d_stage::step(float dt) {
    sync();

    moves_.clear();

    for (auto& owned : bodies_) {
        body_rec& b = *owned;
        if (!b.enabled) {
            continue;
        }
        if (b.rb && b.kind == body_kind::kinematic) {
            const vec3 p = b.owner->position();
            b.owner->set_position({p.x + b.rb->velocity.x * dt, p.y + b.rb->velocity.y * dt, p.z});
            vec3 a = b.owner->local_angles();
            a.z += b.rb->angular_velocity * dt;
            b.owner->set_local_angles(a);
        }
        b.to = pose_of(*b.owner);
        b.swept = !(b.to == b.last);
        if (!b.simulated() && b.makes_contacts) {
            moves_.push_back({b.to.x - b.last.x, b.to.y - b.last.y});
        }
    }

    // Box2D's frame rides along with the course this frame.
    const vec2 drift = shared_drift();
    const vec2 from_origin = origin_;
    const vec2 to_origin{origin_.x + drift.x, origin_.y + drift.y};
    const vec2 drift_velocity = dt > 0.0f ? vec2{drift.x / dt, drift.y / dt} : vec2{};

    // How finely the frame must be cut: nothing moves further than its thinnest extent, as seen
    // in the riding frame.
    int substeps = 1;
    for (auto& owned : bodies_) {
        body_rec& b = *owned;
        if (!b.enabled) {
            continue;
        }
        float travel = 0.0f;
        if (b.simulated() && !b.swept) {
            // Into the riding frame: a body at rest in the game moves against the course.
            const vec2 v = b.rb->velocity;
            if (!same(v, b.written_velocity) || !same(drift_velocity, b.written_drift) || b.velocity_stale) {
                set_velocity(b, {v.x - drift_velocity.x, v.y - drift_velocity.y});
                b.written_velocity = v;
                b.written_drift = drift_velocity;
                b.velocity_stale = false;
            }
            travel = (velocity_of(b).Length() + std::abs(spin_of(b)) * b.reach) * dt;
        } else {
            const float dx = b.to.x - b.last.x - drift.x;
            const float dy = b.to.y - b.last.y - drift.y;
            travel =
                std::sqrt(dx * dx + dy * dy) + std::abs(turn_between(b.last.angle, b.to.angle)) * to_radians * b.reach;
        }
        if (b.makes_contacts && travel > 0.0f) {
            const float allowed = std::max(b.thinnest, least_travel);
            substeps = std::max(substeps, static_cast<int>(std::ceil(travel / allowed)));
        }
    }
    substeps = std::min(substeps, most_substeps);

    const float h = dt / static_cast<float>(substeps);
    for (int k = 1; k <= substeps; ++k) {
        const bool end = k == substeps;
        const float t = static_cast<float>(k) / static_cast<float>(substeps);
        const vec2 o = end ? to_origin : vec2{from_origin.x + drift.x * t, from_origin.y + drift.y * t};
        for (auto& owned : bodies_) {
            body_rec& b = *owned;
            if (!b.enabled) {
                continue;
            }
            if (b.simulated() && !b.swept) {
                const float drag = b.rb->linear_drag;
                if (drag != 0.0f && (drift_velocity.x != 0.0f || drift_velocity.y != 0.0f)) {
                    // Box2D's drag pulls towards rest in the riding frame; this force moves it back
                    // to rest in the game's frame.
                    const float m = b.b->GetMass();
                    push(b, {-m * drag * drift_velocity.x, -m * drag * drift_velocity.y});
                }
                continue;
            }
            const pose g = in_box2d(end || !b.swept ? b.to : between(b.last, b.to, t), o);
            if (!near({g.x, g.y}, {b.placed.x, b.placed.y}) || g.angle != b.placed.angle) {
                put(b, g);
            }
        }
        move_loose(h);
        const std::size_t noted = notes_.size();
        b2_.Step(h, velocity_iterations, position_iterations);
        order_notes(noted);
        if (h > 0.0f) {
            loosen_what_can_go();
        }
    }
    origin_ = to_origin;

    for (auto& owned : bodies_) {
        body_rec& b = *owned;
        if (!b.enabled) {
            continue;
        }
        if (b.simulated() && !b.swept) {
            read_back(b, drift_velocity);
        } else {
            // A dynamic body the game moved keeps its velocity for the next frame.
            b.velocity_stale = true;
            b.last = b.to;
        }
        if (!b.simulated()) {
            // A body awake costs Box2D an island every step. The stage wakes a follower whenever
            // it places it or changes its shapes, so until then it may sleep: what moves against
            // it is awake and meets it all the same.
            b.b->SetAwake(false);
        }
    }
    rebase();

    deliver();
}

} // namespace wj::physics_detail
