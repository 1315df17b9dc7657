// The world's entities: making them from descriptions and templates, finding them, and freeing
// them at the end of a frame; and what the world keeps for the game (its states, the thread's
// current world). The frame is in world_frame.cpp, scenes and the log in world_scenes.cpp.

#include "engine/core/world.hpp"

#include "engine/core/scene_files.hpp"
#include "engine/core/trace.hpp"
#include "engine/core/tween_system.hpp"

#include <algorithm>
#include <stdexcept>

namespace wj {

namespace detail {
// The world each thread steps. Its state lives in the world; this only says which world.
constinit thread_local world* t_current_world = nullptr;
// Set together with t_current_world by set_current and null whenever that is, so a clock read
// needs one pointer and no lookup through the world.
constinit thread_local const world_clocks* t_clocks = nullptr;

void no_world_clocks() {
    throw std::logic_error("no world is running on this thread");
}
} // namespace detail

// A null registry is replaced by an empty one, so registry() can dereference its pointer without a
// test.
world::world(std::shared_ptr<const component_registry> registry)
    : registry_(registry ? std::move(registry) : std::make_shared<component_registry>()),
      tweens_(std::make_unique<tween_system>()), inbox_(std::make_shared<detail::inbox_queue>()) {
    // The first world built on a thread becomes its current one; a later one leaves that choice
    // alone until make_current or a scope changes it.
    if (detail::t_current_world == nullptr) {
        set_current(this);
    }
}

world::~world() {
    // The components' destructors read this world's state; afterwards this thread runs the world
    // it ran before, unless that was this one.
    world* const previous = detail::t_current_world == this ? nullptr : detail::t_current_world;
    set_current(this);
    // Routines first: their frames may point at components.
    for (auto& r : routines_) {
        // free_entity destroys a routine's frame and leaves an empty handle in its slot until
        // drop_freed, so a slot met here may have nothing to destroy.
        if (r.h) {
            r.h.destroy();
        }
    }
    routines_.clear();
    // Tweens hold raw pointers into entities and components, so they go before the objects they
    // write to.
    tweens_->clear();
    owned_.clear();
    ++entities_changed_;
    // States go after the entities, whose components' destructors may still ask for them, and in
    // reverse order of making: with A made before B, B is dropped first and can still use A.
    for (auto it = states_.rbegin(); it != states_.rend(); ++it) {
        it->first->drop(it->second);
    }
    states_.clear();
    state_by_slot_.clear();
    set_current(previous);
}

void world::no_current_world() {
    throw std::logic_error("no world is running on this thread");
}
void world::make_current() {
    set_current(this);
}

// Remembers the world that was current, possibly none, so nested scopes unwind to the right one as
// they close in reverse order.
world::scope::scope(world& w) : previous_(detail::t_current_world) {
    set_current(&w);
}
world::scope::~scope() {
    set_current(previous_);
}

// Looks without making: null means the kind has not been asked for in this world yet, whether its
// slot lies past the end of the table or holds a null.
void* world::find_state(const detail::state_kind& kind) const {
    const std::size_t slot = kind.slot();
    return slot < state_by_slot_.size() ? state_by_slot_[slot] : nullptr;
}

void* world::state(const detail::state_kind& kind) {
    if (void* found = find_state(kind)) {
        return found;
    }
    // The table grows to reach the slot and fills the gap with nulls: with 2 entries, slot 5 makes
    // it 6 long and leaves slots 2 to 4 null, which find_state reads as not made.
    const std::size_t slot = kind.slot();
    if (slot >= state_by_slot_.size()) {
        state_by_slot_.resize(slot + 1, nullptr);
    }
    // The value is recorded only after make returns. If make itself asks for another kind, that
    // one enters states_ first and is therefore dropped after this one. The table is indexed again
    // below because such a nested call may have resized it.
    void* made = kind.make();
    states_.emplace_back(&kind, made);
    state_by_slot_[slot] = made;
    return made;
}

// ---- entities --------------------------------------------------------------------------------

entity& world::make_entity(std::string name, std::string tag, bool complete, bool overlay) {
    owned_entity owned =
        engine_access::make_entity(overlay ? next_overlay_id_++ : next_id_++, std::move(name), std::move(tag));
    // Taken before the owner is moved into owned_. Moving the smart pointer leaves the entity
    // where it is, so this reference and the pointers in both indexes stay good as owned_ grows.
    entity& e = *owned;
    by_id_.emplace(e.id(), entity_record{&e, complete});
    by_tag_[e.tag()].push_back(&e);
    owned_.push_back(std::move(owned));
    ++entities_changed_;
    return e;
}

entity& world::create_entity(std::string name, std::string tag) {
    return make_entity(std::move(name), std::move(tag), true);
}

void world::adopt(component& c) {
    ++entities_changed_;
    // A freed entity, or one of another world, takes no part in this world's frame.
    auto it = c.owner() ? by_id_.find(c.owner()->id()) : by_id_.end();
    if (it == by_id_.end()) {
        return;
    }
    // Components whose kind has no frame hooks stay out of the list, so data-only ones cost the
    // frame nothing.
    if (engine_access::frame_hooks(c) != 0) {
        awaiting_first_frame_.push_back(&c);
    }
    // On an entity still being built the hook is left to run_creation_hooks, which will find the
    // component in the entity's list; running it here as well would run it twice.
    if (it->second.complete) {
        try {
            c.on_create();
        } catch (...) {
            // A throwing hook is logged and goes no further, so the component stays attached and
            // the caller carries on.
            report_fault(std::current_exception(), "creation hook");
        }
    }
}

void world::run_creation_hooks(entity& e) {
    if (auto it = by_id_.find(e.id()); it != by_id_.end()) {
        it->second.complete = true;
    }
    // A creation hook may attach further components, which run their own hook as they are
    // attached (the entity is complete now): visit only those it had, by index.
    const auto& components = e.components();
    // The count is fixed before the first hook. With two components, if the first attaches a
    // third, adopt has already run the third's hook and this loop still stops after two. Indexing
    // afresh matters because the attachment may reallocate the list.
    const std::size_t n = components.size();
    for (std::size_t i = 0; i < n; ++i) {
        component* c = components[i].get();
        try {
            c->on_create();
        } catch (...) {
            report_fault(std::current_exception(), "creation hook");
        }
    }
}

// Works in passes over the whole batch: make the entities, link parents, fill components, queue
// frame hooks, then run creation hooks. A parent index or an entity name may thus point forward in
// the list, and a hook finds the whole batch built and linked.
std::vector<entity*> world::instantiate(const std::vector<entity_desc>& descs, const std::string& source,
                                        const vec3* origin, const vec3* angles) {
    std::vector<entity*> made;
    made.reserve(descs.size());
    for (const auto& d : descs) {
        entity& e = make_entity(d.name, d.tag, false, d.overlay);
        engine_access::place(e, d.active, d.position, d.angles, d.scale);
        made.push_back(&e);
    }
    std::vector<entity*> roots;
    for (std::size_t i = 0; i < descs.size(); ++i) {
        const auto& d = descs[i];
        entity& e = *made[i];
        // A parent is an index into descs, and made runs parallel to it; a negative index marks a
        // root. Only roots take origin and angles, since children follow through their parent.
        if (d.parent >= 0) {
            entity* parent = made[static_cast<std::size_t>(d.parent)];
            engine_access::link_parent(e, parent);
            engine_access::children(*parent).push_back(&e);
        } else {
            // The origin is added to the root's own position, whereas angles replace its own:
            // origin (5, 2, 0) with position (1, 0, 0) gives (6, 2, 0).
            if (origin) {
                engine_access::set_local_position(e, *origin + d.position);
            }
            if (angles) {
                e.set_local_angles(*angles);
            }
            roots.push_back(&e);
        }
    }
    for (std::size_t i = 0; i < descs.size(); ++i) {
        for (const auto& setup : descs[i].components) {
            std::unique_ptr<component> c = setup.kind->make();
            for (const auto& v : setup.values) {
                // A copy, because the description is const and may be instantiated again, while
                // assign takes the value by move.
                field_value value = v.v;
                if (v.field->type == field_type::entity) {
                    entity* target = nullptr;
                    // Names are looked up within this batch only, and the first match wins when
                    // two entities share a name.
                    for (std::size_t j = 0; j < descs.size(); ++j) {
                        if (descs[j].name == v.entity_name) {
                            target = made[j];
                            break;
                        }
                    }
                    if (!target) {
                        throw scene_error(source + ": no entity named \"" + v.entity_name + "\"");
                    }
                    value = entity_ref(target);
                }
                v.field->assign(*c, std::move(value));
            }
            // Attached directly, not through adopt, so neither the frame queue nor the creation
            // hook is touched until the passes below.
            engine_access::set_owner(*c, made[i]);
            engine_access::components(*made[i]).push_back(std::move(c));
            ++entities_changed_;
        }
    }
    // Queued before any creation hook runs. Components that hooks attach are queued by adopt, so
    // doing this afterwards would list those twice.
    for (entity* e : made) {
        for (const auto& c : e->components()) {
            if (engine_access::frame_hooks(*c) != 0) {
                awaiting_first_frame_.push_back(c.get());
            }
        }
    }
    for (entity* e : made) {
        run_creation_hooks(*e);
    }
    // Only calls with an origin are traced as spawns. The position is read after the hooks, so it
    // includes any move they made.
    if (trace_ && origin) {
        for (entity* e : made) {
            const vec3 p = e->position();
            trace_event("spawn")
                .field("id", e->id())
                .field("template", source)
                .field("name", e->name())
                .field("tag", e->tag())
                .field("x", p.x)
                .field("y", p.y);
        }
    }
    return roots;
}

entity* world::spawn(const blueprint& what, const vec3* position, const vec3* angles) {
    if (what.empty()) {
        throw std::runtime_error("template \"" + what.name + "\" is not set in the scene");
    }
    // The blueprint's data is untyped here: it must point at a scene_desc that is still alive.
    const auto* desc = static_cast<const scene_desc*>(what.data);
    // Without a position the roots keep the template's own (zero plus their offset, exactly).
    static const vec3 here{};
    // Passing zero in place of a null position also keeps the spawn traced, as instantiate traces
    // only when it has an origin. If the template has several roots, they are all made but only
    // the first is returned.
    auto roots = instantiate(desc->entities, desc->name, position ? position : &here, angles);
    return roots.empty() ? nullptr : roots.front();
}

// Flags the entity, its components and its descendants at once, but frees nothing. A subtree
// already flagged is not walked again.
void world::mark_dying(entity& e) {
    if (e.dying()) {
        return;
    }
    engine_access::mark_dying(e);
    for (auto& c : e.components()) {
        engine_access::mark_dying(*c);
    }
    for (entity* child : e.children()) {
        mark_dying(*child);
    }
}

void world::destroy(entity& e) {
    if (e.dying()) {
        return;
    }
    mark_dying(e);
    // Only the top entity is queued; free_entity reaches its descendants through the children
    // lists.
    dying_entities_.push_back(&e);
}

void world::destroy(component& c) {
    if (c.dying()) {
        return;
    }
    engine_access::mark_dying(c);
    dying_components_.push_back(&c);
}

std::vector<entity*> world::find_with_tag(std::string_view tag) const {
    std::vector<entity*> out;
    list_with_tag(tag, out);
    return out;
}

void world::list_with_tag(std::string_view tag, std::vector<entity*>& out) const {
    // Clearing keeps the buffer's capacity, which is what lets for_each_with_tag reuse its lists
    // without allocating.
    out.clear();
    auto it = by_tag_.find(tag);
    if (it == by_tag_.end()) {
        return;
    }
    for (entity* e : it->second) {
        if (e->active_in_hierarchy()) {
            out.push_back(e);
        }
    }
}

// The entity must already carry its new tag, with the old one passed in. It is placed by id: 9
// joining a list of 3, 8 and 12 goes in before 12.
void world::retag(entity& e, const std::string& old_tag) {
    auto it = by_tag_.find(old_tag);
    if (it != by_tag_.end()) {
        auto& list = it->second;
        list.erase(std::remove(list.begin(), list.end(), &e), list.end());
    }
    auto& list = by_tag_[e.tag()];
    // Keep creation order: ids grow with creation (an overlay entity's come after all others).
    auto pos = std::lower_bound(list.begin(), list.end(), &e,
                                [](const entity* a, const entity* b) { return a->id() < b->id(); });
    list.insert(pos, &e);
}

// A dying entity is still found until free_entity removes its id at the end of the frame.
entity* world::find(entity_id id) const {
    auto it = by_id_.find(id);
    return it == by_id_.end() ? nullptr : it->second.e;
}

void world::keep_across_scenes(entity& e) {
    // Only roots survive a load; a child goes with its root.
    entity* root = &e;
    while (root->parent()) {
        root = root->parent();
    }
    if (auto it = by_id_.find(root->id()); it != by_id_.end()) {
        it->second.kept = true;
    }
}

// Searches in creation order of the entities, then in list order of their components, passing over
// dying or inactive ones; null when nothing matches.
component* world::find_first_component(bool (*match)(component*)) const {
    for (const auto& e : owned_) {
        if (e->dying() || !e->active_in_hierarchy()) {
            continue;
        }
        for (const auto& c : e->components()) {
            if (!c->dying() && match(c.get())) {
                return c.get();
            }
        }
    }
    return nullptr;
}

// ---- destruction ----------------------------------------------------------------------------

void world::free_component(component& c) {
    // The component is still alive throughout this function; its memory goes later, when its
    // owner's list or the owner itself drops it.
    if (physics_) {
        physics_->forget(c);
    }
    tweens_->forget(&c);
    // Entries are nulled, not erased, so that drop_freed closes the gaps in one pass however many
    // components were freed.
    auto drop = [&c](std::vector<component*>& list) {
        std::replace(list.begin(), list.end(), &c, (component*)nullptr);
    };
    drop(awaiting_first_frame_);
    drop(early_frame_hooks_.items);
    drop(frame_hooks_.items);
}

void world::free_entity(entity& e, bool traced) {
    // Iterates a copy because each child removes itself from this entity's list as it is freed.
    // Children go first, while their parent link still stands, so their traced positions are still
    // taken under it.
    for (entity* child : std::vector<entity*>(e.children())) {
        free_entity(*child, traced);
    }
    if (traced && trace_) {
        const vec3 p = e.position();
        trace_event("destroy")
            .field("id", e.id())
            .field("name", e.name())
            .field("tag", e.tag())
            .field("x", p.x)
            .field("y", p.y);
    }
    for (auto& r : routines_) {
        if (r.h && r.owner == &e) {
            r.h.destroy();
            // The empty handle prevents a second destroy and marks the slot for drop_freed to
            // remove.
            r.h = {};
        }
    }
    tweens_->forget(e.id());
    for (auto& c : e.components()) {
        free_component(*c);
    }
    if (entity* parent = e.parent()) {
        auto& siblings = engine_access::children(*parent);
        siblings.erase(std::remove(siblings.begin(), siblings.end(), &e), siblings.end());
        engine_access::link_parent(e, nullptr);
    }
    engine_access::children(e).clear();
    auto& tagged = by_tag_[e.tag()];
    tagged.erase(std::remove(tagged.begin(), tagged.end(), &e), tagged.end());
    // From here owns() is false, which together with the dying flag lets drop_freed release the
    // entity. Its memory stays valid until then.
    by_id_.erase(e.id());
    // Gone for good: a child that joined a dying parent late goes with it, and the flag tells
    // drop_freed which entities to let go of.
    engine_access::mark_dying(e);
    for (auto& c : e.components()) {
        engine_access::mark_dying(*c);
    }
}

void world::finish_destruction() {
    if (dying_entities_.empty() && dying_components_.empty()) {
        return;
    }
    // Destruction requested by what runs here waits for the next frame's end.
    std::vector<entity*> entities;
    entities.swap(dying_entities_);
    std::vector<component*> components;
    components.swap(dying_components_);
    // Single components go before entities. One whose owner is dying is skipped here, as
    // free_entity handles it with the rest of that entity.
    for (component* c : components) {
        entity* owner = c->owner();
        if (!owner || !owns(*owner) || owner->dying()) {
            continue; // goes with its entity
        }
        // Must precede the erase below, which deletes the component: physics, tweens and the hook
        // lists have to let go of it first.
        free_component(*c);
        auto& list = engine_access::components(*owner);
        ++entities_changed_;
        list.erase(std::remove_if(list.begin(), list.end(), [c](const auto& p) { return p.get() == c; }), list.end());
    }
    for (entity* e : entities) {
        // An entity in the list may already have been freed as a descendant of an earlier one. Its
        // id can still be read, because owned_ holds it until drop_freed.
        if (owns(*e)) {
            free_entity(*e, true);
        }
    }
    drop_freed();
}

void world::drop_freed() {
    auto compact = [](std::vector<component*>& list) {
        list.erase(std::remove(list.begin(), list.end(), nullptr), list.end());
    };
    compact(awaiting_first_frame_);
    compact(early_frame_hooks_.items);
    compact(frame_hooks_.items);
    // Removing entries can join or shorten runs of one kind, so the stretch counts are taken again
    // once the lists are compact.
    early_frame_hooks_.recount();
    frame_hooks_.recount();
    routines_.erase(std::remove_if(routines_.begin(), routines_.end(), [](const routine_slot& r) { return !r.h; }),
                    routines_.end());
    // Every freed entity is dying; the few dying ones not yet freed are still this world's.
    const std::size_t before = owned_.size();
    owned_.erase(
        std::remove_if(owned_.begin(), owned_.end(), [this](const owned_entity& e) { return e->dying() && !owns(*e); }),
        owned_.end());
    // The counter moves once for the whole batch, and not at all when only components were freed,
    // since finish_destruction has already counted those.
    if (owned_.size() != before) {
        ++entities_changed_;
    }
}

} // namespace wj
