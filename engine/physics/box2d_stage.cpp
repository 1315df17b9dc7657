#include "engine/physics/box2d_stage.hpp"

#include "engine/physics/collider_shapes.hpp"
#include "platform/display.hpp"

#include <box2d/b2_body.h>
#include <box2d/b2_contact.h>
#include <box2d/b2_fixture.h>
#include <box2d/b2_timer.h>
#include <box2d/b2_world.h>
#include <box2d/b2_world_callbacks.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

// How the stage uses Box2D.
//
// Every collider belongs to a Box2D body: its rigid body's, or else one body per entity that
// follows the entity's transform (a "follower"). Followers are Box2D dynamic bodies, so that any
// two of them can meet (the character moved by tweens and the rings moved by their frame hooks),
// with no gravity and a huge mass; the stage places them, and their contacts push nobody.
//
// Box2D tests contacts only at the end of each step and never sweeps a trigger, so a frame is cut
// into sub-steps in which nothing moves further than its own thinnest extent, with the followers
// placed along their way from last frame's transform to this frame's.
//
// The course moves down as one, and moving a Box2D body costs a broad-phase update and keeps it
// awake. So Box2D works in a frame that rides along with the drift most followers share this
// frame: the course stands still in it, asleep, and only what moves against the course (the
// character) is placed. Game positions are Box2D positions plus `origin_`; the velocities of
// dynamic bodies are converted at the boundary.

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

namespace wj {

namespace {

using physics_detail::build_shapes;
using physics_detail::collider_shapes;
using physics_detail::shape_frame;
using physics_detail::shape_inputs;

constexpr float pi = 3.14159265358979323846f;
constexpr float to_radians = pi / 180.0f;
constexpr float to_degrees = 180.0f / pi;
const b2Vec2 earth_gravity{0.0f, -9.81f};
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

// Bodies that follow their transform must not be slowed by what they push.
constexpr float follower_mass = 1.0e6f;

struct pose {
    float x = 0.0f;
    float y = 0.0f;
    float angle = 0.0f; // degrees

    friend bool operator==(const pose&, const pose&) = default;
};

pose pose_of(const entity& e) {
    const vec3 p = e.position();
    return {p.x, p.y, e.angles().z};
}

pose between(const pose& from, const pose& to, float t) {
    const float turn = std::remainder(to.angle - from.angle, 360.0f);
    return {from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t, from.angle + turn * t};
}

bool near(vec2 a, vec2 b) {
    return std::abs(a.x - b.x) <= placement_tolerance && std::abs(a.y - b.y) <= placement_tolerance;
}

bool same(vec2 a, vec2 b) {
    return a.x == b.x && a.y == b.y;
}

bool finite(vec2 v) {
    return std::isfinite(v.x) && std::isfinite(v.y);
}

const char* kind_name(collider_kind k) {
    switch (k) {
    case collider_kind::box:
        return "box collider";
    case collider_kind::polygon:
        return "polygon collider";
    case collider_kind::circle:
        return "circle collider";
    case collider_kind::edge:
        return "edge collider";
    }
    return "collider";
}

// Where the collider's entity sits in the frame of its body's entity (or in the world's).
shape_frame frame_in(const entity& mine, const entity* body) {
    const vec3 s = mine.scale();
    if (&mine == body) {
        return {0.0f, 0.0f, 0.0f, s.x, s.y};
    }
    const pose c = pose_of(mine);
    if (!body) {
        return {c.x, c.y, c.angle * to_radians, s.x, s.y};
    }
    const pose b = pose_of(*body);
    const float a = -b.angle * to_radians;
    const float dx = c.x - b.x;
    const float dy = c.y - b.y;
    return {std::cos(a) * dx - std::sin(a) * dy, std::sin(a) * dx + std::cos(a) * dy, (c.angle - b.angle) * to_radians,
            s.x, s.y};
}

// A component destroyed on its own is gone at once; one whose entity is being destroyed still
// hears what happens until the end of the frame (two coins picked in one frame both count).
bool destroyed_alone(const component& c) {
    return c.dying() && !c.self().dying();
}

bool in_play(const collider& c) {
    return c.enabled() && !destroyed_alone(c) && c.self().active_in_hierarchy();
}

struct body_rec;

struct collider_rec {
    collider* c = nullptr;
    // Null for a press area, which is no part of the Box2D world.
    body_rec* body = nullptr;
    std::vector<b2Fixture*> fixtures;
    // What the fixtures were built from; invalid when they must be built again.
    shape_inputs built;
    bool built_valid = false;
    bool sensor = false;
    float thinnest = 0.0f;
    float reach = 0.0f;
    // When the attachment was last worked out.
    entity* parent_seen = nullptr;
    std::uint64_t attached_at = 0;
    bool told_problem = false;
};

struct body_rec {
    b2Body* b = nullptr;
    // Null for a follower: the body of one entity's colliders.
    rigid_body* rb = nullptr;
    entity* owner = nullptr;
    std::vector<collider_rec*> colliders;
    body_kind kind = body_kind::kinematic;
    // Game poses: where the stage left the entity at the end of the last step, and where it is
    // now. A dynamic body the game moved in between goes where it was put this frame.
    pose last;
    pose to;
    bool swept = false;
    // The Box2D pose last given to the body, in the entity's own numbers (degrees do not survive
    // the trip through radians exactly). Followers and placed bodies only.
    pose placed;
    // A dynamic body's velocity as last written to its rigid body, and the riding frame's
    // velocity it was converted with.
    vec2 written_velocity{};
    vec2 written_drift{};
    float written_spin = 0.0f;
    bool velocity_stale = true;
    float mass_set = 0.0f;
    bool shapes_changed = false;
    bool makes_contacts = false;
    float thinnest = 0.0f;
    float reach = 0.0f;
    bool told_problem = false;

    // Moved by the physics rather than by its transform.
    bool simulated() const { return rb != nullptr && kind == body_kind::dynamic; }
};

collider_rec* rec_of(b2Fixture* f) {
    return reinterpret_cast<collider_rec*>(f->GetUserData().pointer);
}
body_rec* rec_of(b2Body* b) {
    return reinterpret_cast<body_rec*>(b->GetUserData().pointer);
}

struct contact_note {
    collider_rec* a = nullptr;
    collider_rec* b = nullptr;
    bool trigger = false;
};

class box2d_stage final : public physics_stage, private b2ContactListener {
public:
    explicit box2d_stage(world& w) : w_(w), b2_(earth_gravity) { b2_.SetContactListener(this); }

    void step(float dt) override;
    entity* pick(vec2 world_point) override;
    void forget(component& c) override;

private:
    // ---- Box2D's callbacks during a step: they only take notes --------------------------
    void BeginContact(b2Contact* contact) override {
        b2Fixture* fa = contact->GetFixtureA();
        b2Fixture* fb = contact->GetFixtureB();
        notes_.push_back({rec_of(fa), rec_of(fb), fa->IsSensor() || fb->IsSensor()});
    }
    void PreSolve(b2Contact* contact, const b2Manifold*) override {
        // A collider without a rigid body goes where the game puts it; its contacts are watched,
        // never felt. Only a dynamic body is pushed, and only by another rigid body.
        const body_rec* a = rec_of(contact->GetFixtureA()->GetBody());
        const body_rec* b = rec_of(contact->GetFixtureB()->GetBody());
        if (!a->rb || !b->rb || (!a->simulated() && !b->simulated())) {
            contact->SetEnabled(false);
        }
    }

    // ---- keeping Box2D in step with the entities ----------------------------------------
    void sync();
    void discover();
    void adopt(entity& e);
    body_rec& body_for(rigid_body& rb);
    body_rec& follower_for(entity& e);
    body_rec& make_body(entity& owner, rigid_body* rb);
    void set_up_kind(body_rec& b);
    void settle_mass(body_rec& b);
    void sync_body(body_rec& b);
    void sync_collider(collider_rec& r);
    void apply_shapes(collider_rec& r, const collider_shapes& shapes);
    void drop_fixtures(collider_rec& r);
    void attach(collider_rec& r, body_rec& b);
    void detach(collider_rec& r);
    void refresh(body_rec& b);
    void remove_body(body_rec& b);
    void remove_collider(collider_rec& r);
    void tell_once(bool& told, const std::string& text);

    // ---- the step ------------------------------------------------------------------------
    pose in_box2d(const pose& game, vec2 origin) const { return {game.x - origin.x, game.y - origin.y, game.angle}; }
    void place(body_rec& b, const pose& p);
    void put(body_rec& b, const pose& p);
    vec2 shared_drift() const;
    void read_back(body_rec& b, vec2 drift_velocity);
    void rebase();

    // ---- after the step ------------------------------------------------------------------
    void deliver();
    void tell(const collider_rec& mine, const collider_rec& other, bool trigger);

    world& w_;
    b2World b2_;
    // Game position of Box2D's origin.
    vec2 origin_{};
    // Creation order, so that a replay makes the same Box2D calls in the same order.
    std::vector<std::unique_ptr<body_rec>> bodies_;
    std::vector<std::unique_ptr<collider_rec>> colliders_;
    std::unordered_map<const component*, collider_rec*> collider_of_;
    std::unordered_map<const component*, body_rec*> body_of_;
    std::unordered_map<entity_id, body_rec*> follower_of_;
    // Rigid bodies came or went: colliders look again for the body they belong to.
    std::uint64_t attach_generation_ = 1;

    // The entities as last looked at, in id order, to notice new components cheaply.
    struct seen_entity {
        entity_id id;
        std::size_t components;
        const component* last;
    };
    std::vector<seen_entity> seen_;
    std::vector<seen_entity> seen_next_;

    std::vector<contact_note> notes_;
    collider_shapes shapes_;
    std::string problem_;
};

// ---- discovering the physics components ----------------------------------------------------

void box2d_stage::discover() {
    // Entities are listed in creation order and ids grow with creation, so one walk beside the
    // previous list finds the new entities and those whose components changed.
    seen_next_.clear();
    std::size_t r = 0;
    for (const auto& owned : w_.entities()) {
        entity& e = *owned;
        const auto& comps = e.components();
        const component* last = comps.empty() ? nullptr : comps.back().get();
        while (r < seen_.size() && seen_[r].id < e.id()) {
            ++r;
        }
        const bool unchanged =
            r < seen_.size() && seen_[r].id == e.id() && seen_[r].components == comps.size() && seen_[r].last == last;
        if (!unchanged) {
            adopt(e);
        }
        seen_next_.push_back({e.id(), comps.size(), last});
    }
    seen_.swap(seen_next_);
}

void box2d_stage::adopt(entity& e) {
    for (const auto& owned : e.components()) {
        component* c = owned.get();
        if (auto* col = dynamic_cast<collider*>(c)) {
            if (collider_of_.find(c) == collider_of_.end()) {
                auto rec = std::make_unique<collider_rec>();
                rec->c = col;
                collider_of_.emplace(c, rec.get());
                colliders_.push_back(std::move(rec));
            }
        } else if (auto* rb = dynamic_cast<rigid_body*>(c)) {
            body_for(*rb);
        }
    }
}

body_rec& box2d_stage::make_body(entity& owner, rigid_body* rb) {
    auto rec = std::make_unique<body_rec>();
    body_rec& b = *rec;
    b.rb = rb;
    b.owner = &owner;
    b.last = b.to = pose_of(owner);
    b.placed = in_box2d(b.last, origin_);
    b2BodyDef def;
    def.type = rb && rb->kind == body_kind::fixed ? b2_staticBody : b2_dynamicBody;
    def.position.Set(b.placed.x, b.placed.y);
    def.angle = b.placed.angle * to_radians;
    def.userData.pointer = reinterpret_cast<std::uintptr_t>(&b);
    b.b = b2_.CreateBody(&def);
    set_up_kind(b);
    bodies_.push_back(std::move(rec));
    return b;
}

body_rec& box2d_stage::body_for(rigid_body& rb) {
    if (auto it = body_of_.find(&rb); it != body_of_.end()) {
        return *it->second;
    }
    body_rec& b = make_body(rb.self(), &rb);
    body_of_.emplace(&rb, &b);
    ++attach_generation_;
    return b;
}

body_rec& box2d_stage::follower_for(entity& e) {
    if (auto it = follower_of_.find(e.id()); it != follower_of_.end()) {
        return *it->second;
    }
    body_rec& b = make_body(e, nullptr);
    follower_of_.emplace(e.id(), &b);
    return b;
}

void box2d_stage::set_up_kind(body_rec& b) {
    b.kind = b.rb ? b.rb->kind : body_kind::kinematic;
    const b2BodyType type = b.kind == body_kind::fixed ? b2_staticBody : b2_dynamicBody;
    if (b.b->GetType() != type) {
        b.b->SetType(type);
    }
    // Nothing moves a follower but the stage: no gravity, no turning, no drag.
    const bool simulated = b.simulated();
    b.b->SetFixedRotation(!simulated);
    b.b->SetGravityScale(simulated ? b.rb->gravity_scale : 0.0f);
    b.b->SetLinearDamping(simulated ? b.rb->linear_drag : 0.0f);
    b.b->SetAngularDamping(simulated ? b.rb->angular_drag : 0.0f);
    b.velocity_stale = true;
    settle_mass(b);
}

void box2d_stage::settle_mass(body_rec& b) {
    if (b.b->GetType() != b2_dynamicBody) {
        return;
    }
    b2MassData md;
    if (!b.simulated()) {
        md.mass = follower_mass;
        md.center.SetZero();
        md.I = 0.0f;
        b.b->SetMassData(&md);
        return;
    }
    b.mass_set = b.rb->mass;
    float mass = b.rb->mass;
    if (!(mass > 0.0f) || !std::isfinite(mass)) {
        tell_once(b.told_problem, "rigid body on entity \"" + b.owner->name() + "\": mass " + std::to_string(mass) +
                                      " is not above 0; it moves as mass 1");
        mass = 1.0f;
    }
    // The shapes give the spread of the mass (how hard it is to turn), the rigid body its amount.
    b.b->ResetMassData();
    b.b->GetMassData(&md);
    md.I = md.mass > 0.0f ? md.I * (mass / md.mass) : 0.0f;
    md.mass = mass;
    b.b->SetMassData(&md);
}

// ---- each frame: bodies and fixtures follow the entities ------------------------------------

void box2d_stage::sync() {
    discover();
    for (auto& b : bodies_) {
        if (b->rb) {
            sync_body(*b);
        }
    }
    // By index: working out an attachment may make a body, never a collider.
    for (std::size_t i = 0; i < colliders_.size(); ++i) {
        sync_collider(*colliders_[i]);
    }
    for (auto& b : bodies_) {
        if (b->shapes_changed) {
            refresh(*b);
        }
    }
}

void box2d_stage::sync_body(body_rec& b) {
    rigid_body& rb = *b.rb;
    const bool active = b.owner->active_in_hierarchy();
    if (b.b->IsEnabled() != active) {
        b.b->SetEnabled(active);
        if (active) {
            // Back in play where it stands now, like a collider switched on.
            b.last = pose_of(*b.owner);
            place(b, in_box2d(b.last, origin_));
        }
    }
    if (rb.kind != b.kind) {
        set_up_kind(b);
        b.last = pose_of(*b.owner);
        place(b, in_box2d(b.last, origin_));
    }
    if (!b.simulated()) {
        return;
    }
    if (rb.mass != b.mass_set) {
        settle_mass(b);
    }
    b.b->SetGravityScale(rb.gravity_scale);
    b.b->SetLinearDamping(rb.linear_drag);
    b.b->SetAngularDamping(rb.angular_drag);
    if (!finite(rb.velocity) || !std::isfinite(rb.angular_velocity)) {
        tell_once(b.told_problem, "rigid body on entity \"" + b.owner->name() +
                                      "\": its velocity is not a finite number; it is stopped");
        rb.velocity = {};
        rb.angular_velocity = 0.0f;
    }
    if (rb.angular_velocity != b.written_spin) {
        b.written_spin = rb.angular_velocity;
        b.b->SetAngularVelocity(b.written_spin * to_radians);
    }
}

void box2d_stage::sync_collider(collider_rec& r) {
    collider& c = *r.c;
    entity& e = c.self();
    if (c.press_only) {
        // Tested by the press alone; no part of the Box2D world.
        detach(r);
        return;
    }
    if (!r.body || r.attached_at != attach_generation_ || r.parent_seen != e.parent()) {
        rigid_body* rb = c.attached_body();
        body_rec& want = rb ? body_for(*rb) : follower_for(e);
        if (&want != r.body) {
            detach(r);
            attach(r, want);
        }
        r.attached_at = attach_generation_;
        r.parent_seen = e.parent();
    }
    if (!c.enabled() || !e.active_in_hierarchy()) {
        drop_fixtures(r);
        r.built_valid = false;
        return;
    }
    const shape_frame f = frame_in(e, r.body->owner);
    if (!r.built_valid || !r.built.same_as(c, f)) {
        build_shapes(c, f, shapes_, problem_);
        if (!problem_.empty()) {
            tell_once(r.told_problem, std::string(kind_name(c.kind())) + " on entity \"" + e.name() + "\" " + problem_);
        }
        r.built.take(c, f);
        r.built_valid = true;
        apply_shapes(r, shapes_);
    }
    if (c.trigger != r.sensor) {
        r.sensor = c.trigger;
        for (b2Fixture* fx : r.fixtures) {
            fx->SetSensor(r.sensor);
        }
    }
}

void box2d_stage::apply_shapes(collider_rec& r, const collider_shapes& shapes) {
    r.thinnest = shapes.thinnest;
    r.reach = shapes.reach;
    r.body->shapes_changed = true;
    // Same count and type: change the shapes where they stand, so that the contacts they are in
    // go on (a ring growing around the character must not touch it anew every frame).
    if (!r.fixtures.empty() && r.fixtures.size() == shapes.count() && r.fixtures.front()->GetType() == shapes.type) {
        for (std::size_t i = 0; i < r.fixtures.size(); ++i) {
            b2Shape* s = r.fixtures[i]->GetShape();
            switch (shapes.type) {
            case b2Shape::e_polygon:
                *static_cast<b2PolygonShape*>(s) = shapes.polygons[i];
                break;
            case b2Shape::e_circle:
                *static_cast<b2CircleShape*>(s) = shapes.circles[i];
                break;
            case b2Shape::e_edge:
                *static_cast<b2EdgeShape*>(s) = shapes.edges[i];
                break;
            default:
                break;
            }
        }
        return;
    }
    drop_fixtures(r);
    b2FixtureDef def;
    def.density = 1.0f;
    def.isSensor = r.c->trigger;
    def.userData.pointer = reinterpret_cast<std::uintptr_t>(&r);
    for (std::size_t i = 0; i < shapes.count(); ++i) {
        def.shape = &shapes.at(i);
        r.fixtures.push_back(r.body->b->CreateFixture(&def));
    }
    r.sensor = r.c->trigger;
}

void box2d_stage::drop_fixtures(collider_rec& r) {
    if (r.fixtures.empty()) {
        return;
    }
    for (b2Fixture* f : r.fixtures) {
        r.body->b->DestroyFixture(f);
    }
    r.fixtures.clear();
    r.body->shapes_changed = true;
}

void box2d_stage::attach(collider_rec& r, body_rec& b) {
    r.body = &b;
    r.built_valid = false;
    b.colliders.push_back(&r);
}

void box2d_stage::detach(collider_rec& r) {
    body_rec* b = r.body;
    if (!b) {
        return;
    }
    drop_fixtures(r);
    r.body = nullptr;
    r.built_valid = false;
    b->colliders.erase(std::remove(b->colliders.begin(), b->colliders.end(), &r), b->colliders.end());
    if (!b->rb && b->colliders.empty()) {
        remove_body(*b);
    }
}

void box2d_stage::refresh(body_rec& b) {
    b.shapes_changed = false;
    settle_mass(b);
    const bool made_contacts = b.makes_contacts;
    b.makes_contacts = false;
    b.thinnest = 0.0f;
    b.reach = 0.0f;
    for (const collider_rec* r : b.colliders) {
        if (r->fixtures.empty()) {
            continue;
        }
        b.makes_contacts = true;
        if (r->thinnest > 0.0f && (b.thinnest == 0.0f || r->thinnest < b.thinnest)) {
            b.thinnest = r->thinnest;
        }
        b.reach = std::max(b.reach, r->reach);
    }
    if (b.makes_contacts && !made_contacts) {
        // Colliders coming into play (a pooled copy switched on where it is needed) start where
        // they stand: they do not sweep over the field from where they were last seen.
        b.last = pose_of(*b.owner);
        place(b, in_box2d(b.last, origin_));
    } else {
        // Setting the transform again re-fits the broad-phase boxes to shapes changed in place.
        b.b->SetTransform(b.b->GetPosition(), b.b->GetAngle());
    }
    // A sleeping body must wake to meet what its new shapes touch.
    b.b->SetAwake(true);
}

void box2d_stage::remove_body(body_rec& b) {
    // Box2D destroys the fixtures with the body; the colliders look for a new one next frame.
    for (collider_rec* r : b.colliders) {
        r->fixtures.clear();
        r->body = nullptr;
        r->built_valid = false;
    }
    b2_.DestroyBody(b.b);
    if (b.rb) {
        body_of_.erase(b.rb);
        ++attach_generation_;
    } else {
        follower_of_.erase(b.owner->id());
    }
    bodies_.erase(std::find_if(bodies_.begin(), bodies_.end(), [&b](const auto& p) { return p.get() == &b; }));
}

void box2d_stage::remove_collider(collider_rec& r) {
    detach(r);
    for (auto& n : notes_) {
        if (n.a == &r || n.b == &r) {
            n.a = n.b = nullptr;
        }
    }
    collider_of_.erase(r.c);
    colliders_.erase(std::find_if(colliders_.begin(), colliders_.end(), [&r](const auto& p) { return p.get() == &r; }));
}

void box2d_stage::forget(component& c) {
    if (auto it = collider_of_.find(&c); it != collider_of_.end()) {
        remove_collider(*it->second);
    } else if (auto jt = body_of_.find(&c); jt != body_of_.end()) {
        remove_body(*jt->second);
    }
}

void box2d_stage::tell_once(bool& told, const std::string& text) {
    if (!told) {
        told = true;
        w_.log(text);
    }
}

// ---- the step --------------------------------------------------------------------------------

void box2d_stage::place(body_rec& b, const pose& p) {
    b.placed = p;
    b.b->SetTransform({p.x, p.y}, p.angle * to_radians);
}

void box2d_stage::put(body_rec& b, const pose& p) {
    place(b, p);
    b.b->SetLinearVelocity({0.0f, 0.0f});
    b.b->SetAngularVelocity(0.0f);
    b.b->SetAwake(true);
}

vec2 box2d_stage::shared_drift() const {
    // The displacement that more than half of the followers share, if any (a majority vote).
    vec2 candidate{};
    int lead = 0;
    int voters = 0;
    auto moved = [](const body_rec& b) { return vec2{b.to.x - b.last.x, b.to.y - b.last.y}; };
    auto votes = [](const body_rec& b) { return b.b->IsEnabled() && !b.simulated() && b.makes_contacts; };
    for (const auto& owned : bodies_) {
        if (!votes(*owned)) {
            continue;
        }
        ++voters;
        const vec2 d = moved(*owned);
        if (lead == 0) {
            candidate = d;
            lead = 1;
        } else {
            lead += near(d, candidate) ? 1 : -1;
        }
    }
    int agree = 0;
    for (const auto& owned : bodies_) {
        agree += votes(*owned) && near(moved(*owned), candidate) ? 1 : 0;
    }
    return 2 * agree > voters ? candidate : vec2{};
}

void box2d_stage::read_back(body_rec& b, vec2 drift_velocity) {
    entity& e = *b.owner;
    const b2Vec2 p = b.b->GetPosition();
    e.set_position({p.x + origin_.x, p.y + origin_.y, e.position().z});
    vec3 local = e.local_angles();
    const float angle = b.b->GetAngle() * to_degrees;
    local.z = e.parent() ? angle - e.parent()->angles().z : angle;
    e.set_local_angles(local);
    const b2Vec2 v = b.b->GetLinearVelocity();
    b.rb->velocity = {v.x + drift_velocity.x, v.y + drift_velocity.y};
    b.rb->angular_velocity = b.b->GetAngularVelocity() * to_degrees;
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
    }
    origin_ = {};
}

void box2d_stage::step(float dt) {
    sync();

    for (auto& owned : bodies_) {
        body_rec& b = *owned;
        if (!b.b->IsEnabled()) {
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
        if (!b.b->IsEnabled()) {
            continue;
        }
        float travel = 0.0f;
        if (b.simulated() && !b.swept) {
            // Into the riding frame: a body at rest in the game moves against the course.
            const vec2 v = b.rb->velocity;
            if (!same(v, b.written_velocity) || !same(drift_velocity, b.written_drift) || b.velocity_stale) {
                b.b->SetLinearVelocity({v.x - drift_velocity.x, v.y - drift_velocity.y});
                b.written_velocity = v;
                b.written_drift = drift_velocity;
                b.velocity_stale = false;
            }
            travel = (b.b->GetLinearVelocity().Length() + std::abs(b.b->GetAngularVelocity()) * b.reach) * dt;
        } else {
            const float dx = b.to.x - b.last.x - drift.x;
            const float dy = b.to.y - b.last.y - drift.y;
            travel = std::sqrt(dx * dx + dy * dy) +
                     std::abs(std::remainder(b.to.angle - b.last.angle, 360.0f)) * to_radians * b.reach;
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
            if (!b.b->IsEnabled()) {
                continue;
            }
            if (b.simulated() && !b.swept) {
                const float drag = b.rb->linear_drag;
                if (drag != 0.0f && (drift_velocity.x != 0.0f || drift_velocity.y != 0.0f)) {
                    // Box2D's drag pulls towards rest in the riding frame; this force moves it back
                    // to rest in the game's frame.
                    const float m = b.b->GetMass();
                    b.b->ApplyForceToCenter({-m * drag * drift_velocity.x, -m * drag * drift_velocity.y}, false);
                }
                continue;
            }
            const pose g = in_box2d(end || !b.swept ? b.to : between(b.last, b.to, t), o);
            if (!near({g.x, g.y}, {b.placed.x, b.placed.y}) || g.angle != b.placed.angle) {
                put(b, g);
            }
        }
        b2_.Step(h, velocity_iterations, position_iterations);
    }
    origin_ = to_origin;

    for (auto& owned : bodies_) {
        body_rec& b = *owned;
        if (!b.b->IsEnabled()) {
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

// ---- contacts --------------------------------------------------------------------------------

void box2d_stage::deliver() {
    // By index: nothing steps Box2D while the hooks run, but a forgotten collider clears its notes.
    for (std::size_t i = 0; i < notes_.size(); ++i) {
        if (notes_[i].a && notes_[i].b) {
            tell(*notes_[i].a, *notes_[i].b, notes_[i].trigger);
        }
        if (notes_[i].a && notes_[i].b) {
            tell(*notes_[i].b, *notes_[i].a, notes_[i].trigger);
        }
    }
    notes_.clear();
}

void box2d_stage::tell(const collider_rec& mine, const collider_rec& other, bool trigger) {
    // Checked again for each side: the first side's hooks may have switched a collider off.
    if (!in_play(*mine.c) || !in_play(*other.c)) {
        return;
    }
    collider& other_collider = *other.c;
    const collision hit{&other_collider, other.body && other.body->rb ? other.body->owner : &other_collider.self()};
    entity* heard_by[2] = {&mine.c->self(), nullptr};
    if (mine.body && mine.body->rb && mine.body->owner != heard_by[0]) {
        heard_by[1] = mine.body->owner;
    }
    for (entity* e : heard_by) {
        if (!e) {
            continue;
        }
        const auto& comps = e->components();
        const std::size_t n = comps.size();
        for (std::size_t k = 0; k < n && k < comps.size(); ++k) {
            component& c = *comps[k];
            if (destroyed_alone(c)) {
                continue;
            }
            try {
                if (trigger) {
                    c.on_trigger_begin(other_collider);
                } else {
                    c.on_collision_begin(hit);
                }
            } catch (...) {
                w_.report_fault(std::current_exception(), "contact hook");
            }
        }
    }
}

// ---- presses ---------------------------------------------------------------------------------

entity* box2d_stage::pick(vec2 world_point) {
    sync();
    // The broad phase must see this frame's transforms. The step still sweeps from where the
    // bodies stood at the end of the last one: nothing is tested for contacts here.
    for (auto& owned : bodies_) {
        body_rec& b = *owned;
        if (!b.b->IsEnabled()) {
            continue;
        }
        const pose now = pose_of(*b.owner);
        if (!(now == b.last)) {
            place(b, in_box2d(now, origin_));
        }
    }

    std::vector<collider*> hits;
    struct finder : b2QueryCallback {
        b2Vec2 at;
        std::vector<collider*>* hits = nullptr;
        bool ReportFixture(b2Fixture* f) override {
            if (f->TestPoint(at)) {
                hits->push_back(rec_of(f)->c);
            }
            return true;
        }
    } find;
    find.at = {world_point.x - origin_.x, world_point.y - origin_.y};
    find.hits = &hits;
    b2AABB box;
    box.lowerBound = find.at - b2Vec2(b2_linearSlop, b2_linearSlop);
    box.upperBound = find.at + b2Vec2(b2_linearSlop, b2_linearSlop);
    b2_.QueryAABB(&find, box);

    // Press areas stand outside the Box2D world: their shapes are made in world units for the
    // test.
    b2Transform here;
    here.SetIdentity();
    const b2Vec2 at{world_point.x, world_point.y};
    for (auto& r : colliders_) {
        if (!r->c->press_only || !in_play(*r->c)) {
            continue;
        }
        build_shapes(*r->c, frame_in(r->c->self(), nullptr), shapes_, problem_);
        if (!problem_.empty()) {
            tell_once(r->told_problem,
                      std::string(kind_name(r->c->kind())) + " on entity \"" + r->c->self().name() + "\" " + problem_);
        }
        for (std::size_t i = 0; i < shapes_.count(); ++i) {
            if (shapes_.at(i).TestPoint(here, at)) {
                hits.push_back(r->c);
                break;
            }
        }
    }

    // The one drawn on top takes the press; among equals the one made last.
    entity* best = nullptr;
    int best_order = INT_MIN;
    for (collider* c : hits) {
        if (!in_play(*c) || !c->pressable) {
            continue;
        }
        entity& e = c->self();
        int order = INT_MIN;
        for (const auto& comp : e.components()) {
            if (const auto* s = dynamic_cast<const sprite*>(comp.get())) {
                order = std::max(order, s->order);
            }
        }
        if (!best || order > best_order || (order == best_order && e.id() > best->id())) {
            best = &e;
            best_order = order;
        }
    }
    return best;
}

} // namespace

std::unique_ptr<physics_stage> make_box2d_physics(world& w) {
    return std::make_unique<box2d_stage>(w);
}

} // namespace wj
