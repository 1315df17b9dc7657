// Contacts are buffered: while Box2D steps, its callbacks only take notes (and keep contacts that
// nobody should feel from pushing); once the step is over, each note is told to the hooks of both
// sides.
//
// The order the hooks hear the contacts in is the game's own, not the order Box2D happens to find
// them in: sub-step by sub-step, by the lower of the two sides and then the higher, a side being
// its entity's id, then the collider's place among the entity's components, then the piece of its
// outline; the lower side hears first. Two coins taken in one step hand out their crumbs in the
// order of their ids however the step is computed.

#include "engine/physics/stage_state.hpp"

#include <box2d/b2_contact.h>

#include <algorithm>
#include <cstddef>
#include <exception>

namespace wj::physics_detail {

namespace {

std::uint32_t piece_of(const collider_rec& r, const b2Fixture* f) {
    return static_cast<std::uint32_t>(std::find(r.fixtures.begin(), r.fixtures.end(), f) - r.fixtures.begin());
}

contact_side side_of(const collider_rec& r, std::uint32_t piece) {
    const entity& e = r.c->self();
    const auto& comps = e.components();
    std::uint32_t k = 0;
    while (k < comps.size() && comps[k].get() != r.c) {
        ++k;
    }
    return {e.id(), k, piece};
}

} // namespace

void box2d_stage::BeginContact(b2Contact* contact) {
    b2Fixture* fa = contact->GetFixtureA();
    b2Fixture* fb = contact->GetFixtureB();
    collider_rec* a = rec_of(fa);
    collider_rec* b = rec_of(fb);
    note(a, piece_of(*a, fa), b, piece_of(*b, fb), fa->IsSensor() || fb->IsSensor());
}

void box2d_stage::note(collider_rec* a, std::uint32_t piece_a, collider_rec* b, std::uint32_t piece_b, bool trigger) {
    contact_side sa = side_of(*a, piece_a);
    contact_side sb = side_of(*b, piece_b);
    if (sb < sa) {
        std::swap(a, b);
        std::swap(sa, sb);
    }
    notes_.push_back({a, b, trigger, sa, sb});
}

void box2d_stage::order_notes(std::size_t from) {
    // A pair that begins twice in one sub-step makes two equal notes: which goes first changes
    // nothing.
    std::sort(notes_.begin() + static_cast<std::ptrdiff_t>(from), notes_.end(),
              [](const contact_note& x, const contact_note& y) {
                  return x.first != y.first ? x.first < y.first : x.second < y.second;
              });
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
