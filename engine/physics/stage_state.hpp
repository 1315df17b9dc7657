#pragma once
// Private to the physics stage: the records that tie the entities' colliders and rigid bodies to
// Box2D's bodies and fixtures, and the stage itself. Its parts live one idea to a file:
// body_sync.cpp keeps Box2D in step with the entities, stepping.cpp runs the frame's sub-steps,
// loose_bodies.cpp moves the dynamic bodies that have nothing to meet, contacts.cpp hands the
// begin-contacts to the hooks, press_hits.cpp finds what lies under a press.

#include "engine/physics/box2d_stage.hpp"
#include "engine/physics/collider_shapes.hpp"

#include <box2d/b2_body.h>
#include <box2d/b2_fixture.h>
#include <box2d/b2_world.h>
#include <box2d/b2_world_callbacks.h>

#include <compare>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace wj::physics_detail {

constexpr float pi = 3.14159265358979323846f;
constexpr float to_radians = pi / 180.0f;
constexpr float to_degrees = 180.0f / pi;

struct pose {
    float x = 0.0f;
    float y = 0.0f;
    float angle = 0.0f; // degrees

    friend bool operator==(const pose&, const pose&) = default;
};

inline pose pose_of(const entity& e) {
    const vec3 p = e.position();
    return {p.x, p.y, e.angles().z};
}

// Where the collider's entity sits in the frame of its body's entity (or in the world's).
shape_frame frame_in(const entity& mine, const entity* body);

// A component destroyed on its own is gone at once; one whose entity is being destroyed still
// hears what happens until the end of the frame (two coins picked in one frame both count).
inline bool destroyed_alone(const component& c) {
    return c.dying() && !c.self().dying();
}

inline bool in_play(const collider& c) {
    return c.enabled() && !destroyed_alone(c) && c.self().active_in_hierarchy();
}

struct body_rec;

// Where Box2D would hold a body that the stage moves itself (loose_bodies.cpp): its transform's
// position, its centre of mass, its angle (radians), its velocities and the force of this sub-step.
struct loose_motion {
    b2Vec2 p{0.0f, 0.0f};
    b2Vec2 c{0.0f, 0.0f};
    float a = 0.0f;
    b2Vec2 v{0.0f, 0.0f};
    float w = 0.0f;
    b2Vec2 force{0.0f, 0.0f};
};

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
    // Whether the Box2D body is in play, as last set: the step asks it of every body several times.
    bool enabled = true;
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
    // A dynamic body without fixtures moving too fast to fall asleep: the stage moves it, and its
    // Box2D body sleeps meanwhile, out of the solver's way.
    bool loose = false;
    loose_motion motion;

    // Moved by the physics rather than by its transform.
    bool simulated() const { return rb != nullptr && kind == body_kind::dynamic; }
};

inline collider_rec* rec_of(b2Fixture* f) {
    return reinterpret_cast<collider_rec*>(f->GetUserData().pointer);
}
inline body_rec* rec_of(b2Body* b) {
    return reinterpret_cast<body_rec*>(b->GetUserData().pointer);
}

// One side of a contact as the hooks' order sees it: the collider's entity, the collider's place
// among that entity's components, and the piece of the collider's outline (a concave outline is
// several).
struct contact_side {
    entity_id id = 0;
    std::uint32_t component = 0;
    std::uint32_t piece = 0;

    friend auto operator<=>(const contact_side&, const contact_side&) = default;
};

struct contact_note {
    // `a` is the side that comes first in the contact order and hears of it first.
    collider_rec* a = nullptr;
    collider_rec* b = nullptr;
    bool trigger = false;
    contact_side first;
    contact_side second;
};

class box2d_stage final : public physics_stage, private b2ContactListener {
public:
    explicit box2d_stage(world& w);

    void step(float dt) override;
    std::vector<collider*> press_hits(vec2 world_point) override;
    void forget(component& c) override;

private:
    // ---- Box2D's callbacks during a step: they only take notes (contacts.cpp) -------------
    void BeginContact(b2Contact* contact) override;
    void PreSolve(b2Contact* contact, const b2Manifold*) override;

    // ---- keeping Box2D in step with the entities (body_sync.cpp) ---------------------------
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
    void build(collider_rec& r, const shape_frame& f);
    void apply_shapes(collider_rec& r, const collider_shapes& shapes);
    void drop_fixtures(collider_rec& r);
    void attach(collider_rec& r, body_rec& b);
    void detach(collider_rec& r);
    void refresh(body_rec& b);
    void remove_body(body_rec& b);
    void remove_collider(collider_rec& r);
    void tell_once(bool& told, const std::string& text);

    // ---- dynamic bodies with nothing to meet (loose_bodies.cpp) -----------------------------
    void loosen_what_can_go();
    void move_loose(float h);
    void tighten(body_rec& b);
    b2Vec2 velocity_of(const body_rec& b) const;
    float spin_of(const body_rec& b) const;
    void set_velocity(body_rec& b, b2Vec2 v);
    void set_spin(body_rec& b, float w);
    void push(body_rec& b, b2Vec2 force);

    // ---- the step (stepping.cpp) -----------------------------------------------------------
    pose in_box2d(const pose& game, vec2 origin) const { return {game.x - origin.x, game.y - origin.y, game.angle}; }
    void place(body_rec& b, const pose& p);
    void put(body_rec& b, const pose& p);
    vec2 shared_drift() const;
    void read_back(body_rec& b, vec2 drift_velocity);
    void rebase();

    // ---- after the step (contacts.cpp) -----------------------------------------------------
    void note(collider_rec* a, std::uint32_t piece_a, collider_rec* b, std::uint32_t piece_b, bool trigger);
    void order_notes(std::size_t from);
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

    // The entities as last looked at, in the world's order, to notice new components cheaply.
    struct seen_entity {
        entity_id id;
        std::size_t components;
        const component* last;
    };
    std::vector<seen_entity> seen_;
    std::vector<seen_entity> seen_next_;
    // The world's count of changes to its entities when they were last looked at (none yet: a
    // count the world never reaches).
    std::uint64_t seen_changes_ = UINT64_MAX;

    // This frame's moves of the followers that vote on the riding frame, in the bodies' order.
    std::vector<vec2> moves_;
    std::vector<contact_note> notes_;
    collider_shapes shapes_;
    std::string problem_;
};

} // namespace wj::physics_detail
