/*
 * Builds and frees entities, links them into a tree and works out their placement from it. An
 * entity is two pooled blocks: a small one for the frame's walk, and the details it owns, with
 * name, tag, links, components and local angles and scale. Angles and scale are computed by
 * climbing the parents at each call, and positions under a parent are converted with both. Tags,
 * components, references and routines go through the current world.
 */
#include "engine/core/object_pool.hpp"
#include "engine/core/world.hpp"

#include <cmath>

namespace wj {

// The frame walks entities in creation order; the fewer bytes each takes, the cheaper that walk.
static_assert(sizeof(entity) <= 24, "an entity holds only what a frame reads of it");

namespace {
constexpr float degrees_to_radians = 3.14159265358979323846f / 180.0f;

// Turns v about the z axis and leaves z alone: (1, 0) by 90 degrees becomes about (0, 1). Zero
// degrees returns v exactly and spares the sine and cosine.
vec3 rotate_z(vec3 v, float degrees) {
    if (degrees == 0.0f) {
        return v;
    }
    const float r = degrees * degrees_to_radians;
    const float c = std::cos(r);
    const float s = std::sin(r);
    return {v.x * c - v.y * s, v.x * s + v.y * c, v.z};
}

vec3 times(vec3 a, vec3 b) {
    return {a.x * b.x, a.y * b.y, a.z * b.z};
}

// The current world, when the entity is one of its own: the free functions act on that world
// alone, and a freed entity is no longer any world's.
world* world_of(const entity& e) {
    world* w = world::current_or_null();
    return w && w->owns(e) ? w : nullptr;
}
} // namespace

owned_entity engine_access::make_entity(entity_id id, std::string name, std::string tag) {
    // The details first, so that a failure to make the entity block leaks nothing.
    auto* details = new (pooled_new(sizeof(detail::entity_details), pool_family::entities)) detail::entity_details();
    details->id = id;
    details->name = std::move(name);
    details->tag = std::move(tag);
    void* block = nullptr;
    try {
        block = pooled_new(sizeof(entity), pool_family::entities);
    } catch (...) {
        // No entity exists yet to own the details, so they are undone by hand: destructor first,
        // then the block, with the size and family it was taken with.
        details->~entity_details();
        pooled_delete(details, sizeof(detail::entity_details), pool_family::entities);
        throw;
    }
    return owned_entity(new (block) entity(details));
}

// The entity was built by placement new in a pool block, so plain delete must not be used. The
// destructor runs first because it frees the details through the entity's own pointer.
void entity_deleter::operator()(entity* e) const noexcept {
    e->~entity();
    pooled_delete(e, sizeof(entity), pool_family::entities);
}

entity::~entity() {
    details_->~entity_details();
    pooled_delete(details_, sizeof(detail::entity_details), pool_family::entities);
}

void entity::set_tag(std::string tag) {
    if (tag == details_->tag) {
        return;
    }
    std::string old = std::move(details_->tag);
    details_->tag = std::move(tag);
    // The entity already carries its new tag here, so the world is handed the old one to find
    // where it was filed.
    if (world* w = world_of(*this)) {
        w->retag(*this, old);
    }
}

bool entity::ancestors_active() const {
    for (const entity* e = parent(); e; e = e->parent()) {
        if (!e->active_) {
            return false;
        }
    }
    return true;
}

// Keeps the entity where it stands: the position is read under the old parent and set again under
// the new one. Angles and scale are not compensated, so the new parent's apply at once. A null
// parent makes it a root.
void entity::set_parent(entity* parent) {
    const vec3 world_position = position();
    if (entity* old = this->parent()) {
        auto& siblings = old->details_->children;
        for (auto it = siblings.begin(); it != siblings.end(); ++it) {
            if (*it == this) {
                siblings.erase(it);
                break;
            }
        }
    }
    engine_access::link_parent(*this, parent);
    if (parent) {
        parent->details_->children.push_back(this);
    }
    set_position(world_position);
}

// Scales, then turns, then shifts, and needs a parent. With the parent at (10, 0), turned 90
// degrees and scaled by 2, local (1, 0) becomes (2, 0), then (0, 2), then (10, 2).
vec3 entity::position_under_parent() const {
    const entity* parent = details_->parent;
    return parent->position() + rotate_z(times(local_position_, parent->scale()), parent->angles().z);
}

// Undoes position_under_parent in reverse order. On an axis the parent scales to 0, each local
// value lands on the same spot, so 0 is stored instead of dividing by zero.
void entity::set_position_under_parent(vec3 p) {
    const entity* parent = details_->parent;
    const vec3 s = parent->scale();
    const vec3 local = rotate_z(p - parent->position(), -parent->angles().z);
    local_position_ = {s.x != 0.0f ? local.x / s.x : 0.0f, s.y != 0.0f ? local.y / s.y : 0.0f,
                       s.z != 0.0f ? local.z / s.z : 0.0f};
}

vec3 entity::angles() const {
    const entity* parent = this->parent();
    return parent ? parent->angles() + details_->local_angles : details_->local_angles;
}

vec3 entity::scale() const {
    const entity* parent = this->parent();
    return parent ? times(parent->scale(), details_->local_scale) : details_->local_scale;
}

vec3 entity::right() const {
    return rotate_z({1.0f, 0.0f, 0.0f}, angles().z);
}

component& entity::attach(std::unique_ptr<component> c) {
    engine_access::set_owner(*c, this);
    // Taken before the move, which leaves c empty; the component itself stays at its address.
    component& added = *c;
    details_->components.push_back(std::move(c));
    // The world takes it into its frame only if the entity is one of its own.
    if (world* w = world::current_or_null()) {
        w->adopt(added);
    }
    return added;
}

entity_ref::entity_ref(entity* e) : id_(e ? e->id() : 0) {}

entity* entity_ref::get() const {
    if (id_ == 0) {
        return nullptr;
    }
    world* w = world::current_or_null();
    return w ? w->find(id_) : nullptr;
}

// A routine runs only for a component whose owner belongs to the current world; otherwise it is
// dropped here.
void component::start(routine r) {
    world* w = owner_ ? world_of(*owner_) : nullptr;
    if (w) {
        w->start_routine(*this, std::move(r));
    }
}

} // namespace wj
