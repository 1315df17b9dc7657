// Dynamic bodies with nothing to meet: a rigid body whose entity has no collider (a burst's
// crumbs) only falls and slows down, yet Box2D gives each one an island of its own and a contact
// solver every step. The stage moves such a body itself, with Box2D's own arithmetic for a body
// alone in its island, so every position and velocity comes out the same to the last bit; its
// Box2D body sleeps meanwhile, which keeps the solver away from it.
//
// Box2D puts a body to sleep once it has been nearly still for half a second. A body is taken out
// only while it moves faster than that, so its sleep clock stands at zero, and it is handed back
// before the step that would leave it slower: Box2D then finds it just as it would have.

#include "engine/physics/stage_state.hpp"

#include <box2d/b2_common.h>
#include <box2d/b2_math.h>

namespace wj::physics_detail {

namespace {

// Box2D's sleep test: a body faster than this keeps its sleep clock at zero.
bool moving(b2Vec2 v, float w) {
    const float linear = b2_linearSleepTolerance * b2_linearSleepTolerance;
    const float angular = b2_angularSleepTolerance * b2_angularSleepTolerance;
    return w * w > angular || b2Dot(v, v) > linear;
}

// Where the body's origin stands, as b2Body::SynchronizeTransform works it out from the centre of
// mass. A body without fixtures has its centre of mass at its origin: the turned offset is a zero
// (of either sign), and taking a zero from a number that is not itself zero leaves it as it was,
// so the sine and cosine of the angle are not needed then.
b2Vec2 origin_of(b2Vec2 centre, float angle, b2Vec2 local_centre) {
    if (local_centre.x == 0.0f && local_centre.y == 0.0f && centre.x != 0.0f && centre.y != 0.0f) {
        return centre;
    }
    return centre - b2Mul(b2Rot(angle), local_centre);
}

bool can_go(const body_rec& b) {
    return !b.loose && b.simulated() && b.enabled && b.b->IsAwake() && b.b->GetFixtureList() == nullptr;
}

} // namespace

void box2d_stage::loosen_what_can_go() {
    // Right after a step: a body the solver has just found moving has its sleep clock at zero.
    for (auto& owned : bodies_) {
        body_rec& b = *owned;
        if (!can_go(b) || !moving(b.b->GetLinearVelocity(), b.b->GetAngularVelocity())) {
            continue;
        }
        b.motion = {b.b->GetPosition(),       b.b->GetWorldCenter(),     b.b->GetAngle(),
                    b.b->GetLinearVelocity(), b.b->GetAngularVelocity(), b2Vec2(0.0f, 0.0f)};
        b.loose = true;
        b.b->SetAwake(false);
    }
}

void box2d_stage::move_loose(float h) {
    const b2Vec2 gravity = b2_.GetGravity();
    for (auto& owned : bodies_) {
        body_rec& b = *owned;
        if (!b.loose) {
            // Its force went to Box2D's body; `loosen_what_can_go` starts its motion afresh.
            continue;
        }
        if (!b.enabled || h <= 0.0f) {
            // Box2D solves nothing in a step of no time; the step's forces are gone all the same.
            b.motion.force.SetZero();
            continue;
        }
        loose_motion& m = b.motion;
        const b2Body& body = *b.b;
        // As b2Island::Solve integrates a body: velocities, damping, the limits on one step's
        // travel and turn, then the position. Without fixtures the body has no rotational inertia.
        const float mass = body.GetMass();
        const float inv_mass = 1.0f / mass;
        const float inv_inertia = 0.0f;
        const float torque = 0.0f;
        b2Vec2 v = m.v;
        float w = m.w;
        v += h * inv_mass * (body.GetGravityScale() * mass * gravity + m.force);
        w += h * inv_inertia * torque;
        v *= 1.0f / (1.0f + h * body.GetLinearDamping());
        w *= 1.0f / (1.0f + h * body.GetAngularDamping());
        const b2Vec2 translation = h * v;
        if (b2Dot(translation, translation) > b2_maxTranslationSquared) {
            const float ratio = b2_maxTranslation / translation.Length();
            v *= ratio;
        }
        const float rotation = h * w;
        if (rotation * rotation > b2_maxRotationSquared) {
            const float ratio = b2_maxRotation / b2Abs(rotation);
            w *= ratio;
        }
        if (!moving(v, w)) {
            // This step starts its sleep clock: Box2D takes it.
            tighten(b);
            continue;
        }
        m.c += h * v;
        m.a += h * w;
        m.v = v;
        m.w = w;
        m.p = origin_of(m.c, m.a, body.GetLocalCenter());
        m.force.SetZero();
    }
}

void box2d_stage::tighten(body_rec& b) {
    if (!b.loose) {
        return;
    }
    b.loose = false;
    const loose_motion& m = b.motion;
    b.b->SetAwake(true);
    b.b->SetTransform(m.p, m.a);
    b.b->SetLinearVelocity(m.v);
    b.b->SetAngularVelocity(m.w);
    if (m.force.x != 0.0f || m.force.y != 0.0f) {
        b.b->ApplyForceToCenter(m.force, false);
    }
}

b2Vec2 box2d_stage::velocity_of(const body_rec& b) const {
    return b.loose ? b.motion.v : b.b->GetLinearVelocity();
}

float box2d_stage::spin_of(const body_rec& b) const {
    return b.loose ? b.motion.w : b.b->GetAngularVelocity();
}

void box2d_stage::set_velocity(body_rec& b, b2Vec2 v) {
    if (b.loose) {
        b.motion.v = v;
    } else {
        b.b->SetLinearVelocity(v);
    }
}

void box2d_stage::set_spin(body_rec& b, float w) {
    if (b.loose) {
        b.motion.w = w;
    } else {
        b.b->SetAngularVelocity(w);
    }
}

void box2d_stage::push(body_rec& b, b2Vec2 force) {
    if (b.loose) {
        b.motion.force += force;
    } else {
        b.b->ApplyForceToCenter(force, false);
    }
}

} // namespace wj::physics_detail
