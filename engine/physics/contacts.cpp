// Contacts are buffered: while Box2D steps, its callbacks only take notes (and keep contacts that
// nobody should feel from pushing); once the step is over, each note is told to the hooks of both
// sides.

#include "engine/physics/stage_state.hpp"

#include <box2d/b2_contact.h>

#include <cstddef>
#include <exception>

namespace wj::physics_detail {

void box2d_stage::BeginContact(b2Contact* contact) {
    b2Fixture* fa = contact->GetFixtureA();
    b2Fixture* fb = contact->GetFixtureB();
    notes_.push_back({rec_of(fa), rec_of(fb), fa->IsSensor() || fb->IsSensor()});
}

void box2d_stage::PreSolve(b2Contact* contact, const b2Manifold*) {
    // A collider without a rigid body goes where the game puts it; its contacts are watched,
    // never felt. Only a dynamic body is pushed, and only by another rigid body.
    const body_rec* a = rec_of(contact->GetFixtureA()->GetBody());
    const body_rec* b = rec_of(contact->GetFixtureB()->GetBody());
    if (!a->rb || !b->rb || (!a->simulated() && !b->simulated())) {
        contact->SetEnabled(false);
    }
}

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

} // namespace wj::physics_detail
