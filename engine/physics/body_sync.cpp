// Keeping Box2D in step with the entities: the stage finds the colliders and rigid bodies as
// they are added, gives each collider a body (its rigid body's, or a follower of its entity), and
// each frame brings the bodies' kinds, masses and the fixtures' shapes up to date. Nothing here
// moves a body along: that is the step's.

#include "engine/physics/stage_state.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace wj::physics_detail {

namespace {

// Bodies that follow their transform must not be slowed by what they push.
constexpr float follower_mass = 1.0e6f;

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

// Whether a rigid body on `e` can be the body of any collider: of one on `e` itself or on an entity
// below it. The colliders look again for their body only when one that can comes or goes; a
// burst's crumbs, alone with nothing to meet, make and end dozens a second.
bool can_bear_colliders(const entity& e) {
    if (!e.children().empty()) {
        return true;
    }
    const auto& comps = e.components();
    return std::any_of(comps.begin(), comps.end(),
                       [](const auto& c) { return dynamic_cast<const collider*>(c.get()) != nullptr; });
}

} // namespace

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

// ---- discovering the physics components ----------------------------------------------------

void box2d_stage::discover() {
    // The world keeps its entities in creation order, drops the dead ones in place and adds the
    // new ones at the end, so one walk beside the previous list finds the new entities and those
    // whose components changed. The walk goes by the list's order, not by the ids: overlay
    // entities are numbered from far above the others and stand among them in the list.
    // Most frames make, end and attach nothing: then there is nothing new to find.
    if (w_.entities_changed() == seen_changes_) {
        return;
    }
    seen_changes_ = w_.entities_changed();
    seen_next_.clear();
    std::size_t r = 0;
    for (const auto& owned : w_.entities()) {
        entity& e = *owned;
        const auto& comps = e.components();
        const component* last = comps.empty() ? nullptr : comps.back().get();
        while (r < seen_.size() && seen_[r].id != e.id()) {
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
    if (can_bear_colliders(rb.self())) {
        ++attach_generation_;
    }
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
    tighten(b);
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
    tighten(b);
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
    if (b.enabled != active) {
        b.enabled = active;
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
        set_spin(b, b.written_spin * to_radians);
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
        build(r, f);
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

// The collider's shapes into `shapes_`; an outline Box2D cannot use is told to the log once.
void box2d_stage::build(collider_rec& r, const shape_frame& f) {
    build_shapes(*r.c, f, shapes_, problem_);
    if (!problem_.empty()) {
        tell_once(r.told_problem,
                  std::string(kind_name(r.c->kind())) + " on entity \"" + r.c->self().name() + "\" " + problem_);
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
    // A body that meets something is Box2D's to move.
    tighten(*r.body);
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
    tighten(b);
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
        if (can_bear_colliders(*b.owner)) {
            ++attach_generation_;
        }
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

} // namespace wj::physics_detail
