#include "engine/core/world.hpp"

#include "engine/core/kv_store.hpp"
#include "engine/core/player_controls.hpp"
#include "engine/core/scene_files.hpp"
#include "engine/core/trace.hpp"
#include "engine/core/tween_system.hpp"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <stdexcept>

namespace wj {

namespace {
// The world each thread steps. Its state lives in the world; this only says which world.
thread_local world* t_current = nullptr;
// Waits end when their clock has reached the wake time; the slack absorbs the rounding of
// summed frame steps (24 steps of 1/60 s make 0.4 s, not 0.39999...).
constexpr double clock_slack = 1e-7;
} // namespace

world::world(std::shared_ptr<const component_registry> registry)
    : registry_(registry ? std::move(registry) : std::make_shared<component_registry>()),
      tweens_(std::make_unique<tween_system>()), inbox_(std::make_shared<detail::inbox_queue>()) {
    if (t_current == nullptr) {
        t_current = this;
    }
}

world::~world() {
    // The components' destructors read this world's state; afterwards this thread runs the world
    // it ran before, unless that was this one.
    world* const previous = t_current == this ? nullptr : t_current;
    t_current = this;
    // Routines first: their frames may point at components.
    for (auto& r : routines_) {
        if (r.h) {
            r.h.destroy();
        }
    }
    routines_.clear();
    tweens_->clear();
    owned_.clear();
    for (auto it = states_.rbegin(); it != states_.rend(); ++it) {
        it->first->drop(it->second);
    }
    states_.clear();
    t_current = previous;
}

world& world::current() {
    if (t_current == nullptr) {
        throw std::logic_error("no world is running on this thread");
    }
    return *t_current;
}
world* world::current_or_null() {
    return t_current;
}
void world::make_current() {
    t_current = this;
}

world::scope::scope(world& w) : previous_(t_current) {
    t_current = &w;
}
world::scope::~scope() {
    t_current = previous_;
}

void* world::find_state(const detail::state_kind& kind) const {
    for (const auto& [k, value] : states_) {
        if (k == &kind) {
            return value;
        }
    }
    return nullptr;
}

void* world::state(const detail::state_kind& kind) {
    if (void* found = find_state(kind)) {
        return found;
    }
    void* made = kind.make();
    states_.emplace_back(&kind, made);
    return made;
}

// ---- entities --------------------------------------------------------------------------------

entity& world::make_entity(std::string name, std::string tag, bool complete) {
    owned_entity owned = engine_access::make_entity(next_id_++, std::move(name), std::move(tag));
    entity& e = *owned;
    by_id_.emplace(e.id(), entity_record{&e, complete});
    by_tag_[e.tag()].push_back(&e);
    owned_.push_back(std::move(owned));
    return e;
}

entity& world::create_entity(std::string name, std::string tag) {
    return make_entity(std::move(name), std::move(tag), true);
}

void world::adopt(component& c) {
    // A freed entity, or one of another world, takes no part in this world's frame.
    auto it = c.owner() ? by_id_.find(c.owner()->id()) : by_id_.end();
    if (it == by_id_.end()) {
        return;
    }
    if (c.has_frame_hooks()) {
        awaiting_first_frame_.push_back(&c);
    }
    if (it->second.complete) {
        try {
            c.on_create();
        } catch (...) {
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

std::vector<entity*> world::instantiate(const std::vector<entity_desc>& descs, const std::string& source,
                                        const vec3* origin, const vec3* angles) {
    std::vector<entity*> made;
    made.reserve(descs.size());
    for (const auto& d : descs) {
        entity& e = make_entity(d.name, d.tag, false);
        engine_access::place(e, d.active, d.position, d.angles, d.scale);
        made.push_back(&e);
    }
    std::vector<entity*> roots;
    for (std::size_t i = 0; i < descs.size(); ++i) {
        const auto& d = descs[i];
        entity& e = *made[i];
        if (d.parent >= 0) {
            entity* parent = made[static_cast<std::size_t>(d.parent)];
            engine_access::link_parent(e, parent);
            engine_access::children(*parent).push_back(&e);
        } else {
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
                field_value value = v.v;
                if (v.field->type == field_type::entity) {
                    entity* target = nullptr;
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
            engine_access::set_owner(*c, made[i]);
            engine_access::components(*made[i]).push_back(std::move(c));
        }
    }
    for (entity* e : made) {
        for (const auto& c : e->components()) {
            if (c->has_frame_hooks()) {
                awaiting_first_frame_.push_back(c.get());
            }
        }
    }
    for (entity* e : made) {
        run_creation_hooks(*e);
    }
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
    const auto* desc = static_cast<const scene_desc*>(what.data);
    // Without a position the roots keep the template's own (zero plus their offset, exactly).
    static const vec3 here{};
    auto roots = instantiate(desc->entities, desc->name, position ? position : &here, angles);
    return roots.empty() ? nullptr : roots.front();
}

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
    auto it = by_tag_.find(tag);
    if (it == by_tag_.end()) {
        return out;
    }
    for (entity* e : it->second) {
        if (e->active_in_hierarchy()) {
            out.push_back(e);
        }
    }
    return out;
}

void world::retag(entity& e, const std::string& old_tag) {
    auto it = by_tag_.find(old_tag);
    if (it != by_tag_.end()) {
        auto& list = it->second;
        list.erase(std::remove(list.begin(), list.end(), &e), list.end());
    }
    auto& list = by_tag_[e.tag()];
    // Keep creation order: ids grow with creation.
    auto pos = std::lower_bound(list.begin(), list.end(), &e,
                                [](const entity* a, const entity* b) { return a->id() < b->id(); });
    list.insert(pos, &e);
}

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

// ---- the frame -------------------------------------------------------------------------------

void world::step(float dt) {
    if (stepped_once_) {
        ++frame_;
        game_time_ += dt;
        real_time_ += dt;
    }
    stepped_once_ = true;
    frame_dt_ = dt;

    drain_main_thread_queue();
    run_first_frames();
    run_frame_hooks();
    run_presses();
    run_routines();
    run_delayed_calls();
    tweens_->advance(game_time_);
    if (physics_) {
        physics_->step(dt);
    }
    finish_destruction();
    for (auto& fn : frame_end_) {
        fn();
    }
    if (store_) {
        store_->tick(real_time_);
    }
    if (scene_pending_) {
        do_scene_load();
    }
}

void world::run_first_frames() {
    // Components created from here on wait for the next frame.
    const std::size_t n = awaiting_first_frame_.size();
    std::size_t kept = 0;
    for (std::size_t i = 0; i < n; ++i) {
        component* c = awaiting_first_frame_[i];
        if (!c) {
            continue;
        }
        if (c->dying()) {
            continue;
        }
        if (!c->owner()->active_in_hierarchy()) {
            awaiting_first_frame_[kept++] = c;
            continue;
        }
        try {
            c->on_first_frame();
        } catch (...) {
            report_fault(std::current_exception(), "first-frame hook");
        }
        (c->frame_order() < 0 ? early_frame_hooks_ : frame_hooks_).push_back(c);
    }
    // Keep what arrived during the hooks, behind what still waits.
    std::move(awaiting_first_frame_.begin() + static_cast<std::ptrdiff_t>(n), awaiting_first_frame_.end(),
              awaiting_first_frame_.begin() + static_cast<std::ptrdiff_t>(kept));
    awaiting_first_frame_.resize(kept + (awaiting_first_frame_.size() - n));
}

void world::run_frame_hooks() {
    for (auto* list : {&early_frame_hooks_, &frame_hooks_}) {
        const std::size_t n = list->size();
        for (std::size_t i = 0; i < n; ++i) {
            component* c = (*list)[i];
            const entity* e = c->owner();
            if (c->dying() || !e->active_in_hierarchy()) {
                continue;
            }
            try {
                c->on_frame();
            } catch (...) {
                report_fault(std::current_exception(), "per-frame hook");
            }
        }
    }
}

void world::queue_press(vec2 world_point) {
    presses_.push_back({world_point});
}

void world::press_entity(entity& e) {
    const auto& components = e.components();
    for (std::size_t i = 0; i < components.size(); ++i) {
        component* c = components[i].get();
        if (c->dying()) {
            continue;
        }
        try {
            c->on_press();
        } catch (...) {
            report_fault(std::current_exception(), "press hook");
        }
    }
}

namespace {
// The press goes to the hit drawn on top (its highest sprite order; none sits under every
// sprite), and among equals to the one made last.
entity* topmost(const std::vector<collider*>& hits) {
    entity* best = nullptr;
    int best_order = INT_MIN;
    for (collider* c : hits) {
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

void world::run_presses() {
    if (presses_.empty()) {
        return;
    }
    std::vector<press> now;
    now.swap(presses_);
    for (const press& p : now) {
        entity* hit = physics_ ? topmost(physics_->press_hits(p.at)) : nullptr;
        if (trace_) {
            auto line = trace_event("press");
            line.field("x", p.at.x).field("y", p.at.y);
            if (hit) {
                line.field("name", hit->name());
            } else {
                line.null_field("name");
            }
        }
        if (hit) {
            press_entity(*hit);
        }
    }
}

bool world::resume(routine::handle h) {
    h.resume();
    if (!h.done()) {
        return true;
    }
    if (h.promise().fault) {
        report_fault(h.promise().fault, "routine");
    }
    h.destroy();
    return false;
}

void world::start_routine(component& owner, routine r) {
    routine::handle h = r.release();
    if (!h) {
        return;
    }
    if (owner.dying() || !owner.owner()) {
        h.destroy();
        return;
    }
    // It runs at once, up to its first wait; only then does it join the list.
    if (resume(h)) {
        routines_.push_back({h, owner.owner()->id()});
        routines_.back().note_wait();
    }
}

void world::run_routines() {
    // By index: a resumed routine may start others, which join at the end and wait already.
    // A routine of a freed entity has been ended with it (free_entity), so a live handle has a
    // live owner.
    bool any_ended = false;
    for (std::size_t i = 0; i < routines_.size(); ++i) {
        const routine_slot& r = routines_[i];
        if (!r.h) {
            any_ended = true;
            continue;
        }
        if (r.wait_frame >= frame_) {
            continue;
        }
        const bool due = r.waiting == wait_kind::one_frame ||
                         (r.waiting == wait_kind::real_time && real_time_ + clock_slack >= r.wake_at) ||
                         (r.waiting == wait_kind::game_time && game_time_ + clock_slack >= r.wake_at);
        if (!due) {
            continue;
        }
        if (resume(r.h)) {
            // By index again: the routine may have started others, moving the list.
            routines_[i].note_wait();
        } else {
            routines_[i].h = {};
            any_ended = true;
        }
    }
    if (any_ended) {
        routines_.erase(std::remove_if(routines_.begin(), routines_.end(), [](const routine_slot& r) { return !r.h; }),
                        routines_.end());
    }
}

void world::call_after(entity& owner, double seconds, std::function<void()> fn) {
    delayed_.push_back({game_time_ + seconds, frame_, owner.id(), std::move(fn)});
}

void world::run_delayed_calls() {
    for (std::size_t i = 0; i < delayed_.size(); ++i) {
        auto& d = delayed_[i];
        if (!d.fn || d.frame >= frame_ || game_time_ + clock_slack < d.at) {
            continue;
        }
        auto fn = std::move(d.fn);
        d.fn = nullptr;
        entity* owner = find(d.owner);
        if (!owner || owner->dying()) {
            continue;
        }
        try {
            fn();
        } catch (...) {
            report_fault(std::current_exception(), "delayed call");
        }
    }
    delayed_.erase(std::remove_if(delayed_.begin(), delayed_.end(), [](const delayed_call& d) { return !d.fn; }),
                   delayed_.end());
}

trace_writer::line world::trace_event(std::string_view name) {
    return trace_->event(frame_, game_time_, name);
}

void world::set_store(kv_store* store) {
    // The store may go before the world (a session that fails half-way), so the world never
    // touches it when it goes itself; a store set aside here is still alive.
    if (store_ != nullptr && store_ != store) {
        store_->on_save({});
    }
    store_ = store;
    if (store_ != nullptr) {
        store_->on_save([this] {
            if (trace_ != nullptr) {
                trace_event("save");
            }
        });
    }
}

void world::post_to_main_thread(std::function<void()> fn) {
    inbox().post(std::move(fn));
}

void world::drain_main_thread_queue() {
    {
        std::lock_guard<std::mutex> lock(inbox_->lock);
        if (inbox_->items.empty()) {
            return;
        }
        inbox_draining_.swap(inbox_->items);
    }
    for (auto& fn : inbox_draining_) {
        try {
            fn();
        } catch (...) {
            report_fault(std::current_exception(), "main-thread task");
        }
    }
    inbox_draining_.clear();
}

void world::free_component(component& c) {
    if (physics_) {
        physics_->forget(c);
    }
    tweens_->forget(&c);
    auto drop = [&c](std::vector<component*>& list) {
        std::replace(list.begin(), list.end(), &c, (component*)nullptr);
    };
    drop(awaiting_first_frame_);
    drop(early_frame_hooks_);
    drop(frame_hooks_);
}

void world::free_entity(entity& e, bool traced) {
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
        if (r.h && r.owner == e.id()) {
            r.h.destroy();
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
    for (component* c : components) {
        entity* owner = c->owner();
        if (!owner || !owns(*owner) || owner->dying()) {
            continue; // goes with its entity
        }
        free_component(*c);
        auto& list = engine_access::components(*owner);
        list.erase(std::remove_if(list.begin(), list.end(), [c](const auto& p) { return p.get() == c; }), list.end());
    }
    for (entity* e : entities) {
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
    compact(early_frame_hooks_);
    compact(frame_hooks_);
    routines_.erase(std::remove_if(routines_.begin(), routines_.end(), [](const routine_slot& r) { return !r.h; }),
                    routines_.end());
    // Every freed entity is dying; the few dying ones not yet freed are still this world's.
    owned_.erase(
        std::remove_if(owned_.begin(), owned_.end(), [this](const owned_entity& e) { return e->dying() && !owns(*e); }),
        owned_.end());
}

// ---- scenes ----------------------------------------------------------------------------------

void world::set_scene_library(std::shared_ptr<scene_library> library) {
    library_ = std::move(library);
}

void world::request_scene(std::string name) {
    pending_scene_ = std::move(name);
    scene_pending_ = true;
}

void world::request_scene(int build_index) {
    const std::string* name = library_ ? library_->scene_at(build_index) : nullptr;
    if (!name) {
        log("no scene at build index " + std::to_string(build_index));
        return;
    }
    request_scene(*name);
}

void world::unload_scene() {
    for (auto& e : owned_) {
        auto it = by_id_.find(e->id());
        if (it != by_id_.end() && !e->parent() && !it->second.kept) {
            mark_dying(*e);
            free_entity(*e, false);
        }
    }
    dying_entities_.clear();
    dying_components_.clear();
    drop_freed();
    delayed_.erase(std::remove_if(delayed_.begin(), delayed_.end(),
                                  [this](const delayed_call& d) { return find(d.owner) == nullptr; }),
                   delayed_.end());
}

void world::load_scene_now(const std::string& name) {
    const scene_desc* desc = library_ ? library_->scene(name) : nullptr;
    if (!desc) {
        throw scene_error("no scene named \"" + name + "\"");
    }
    unload_scene();
    scene_name_ = desc->name;
    if (trace_) {
        trace_event("scene").field("name", scene_name_);
    }
    instantiate(desc->entities, desc->path, nullptr, nullptr);
}

void world::do_scene_load() {
    scene_pending_ = false;
    std::string name = std::move(pending_scene_);
    pending_scene_.clear();
    try {
        load_scene_now(name);
    } catch (const std::exception& e) {
        log(std::string("scene load failed: ") + e.what());
    }
}

// ---- log -------------------------------------------------------------------------------------

void world::log(std::string_view text) {
    if (log_to_stderr_) {
        std::fprintf(stderr, "[walljump] %.*s\n", static_cast<int>(text.size()), text.data());
    }
    if (trace_) {
        trace_event("log").field("text", text);
    }
}

void world::play_sound(std::string_view name, float volume) {
    if (trace_) {
        trace_event("sound").field("name", name);
    }
    // The player's sound choice holds for every output, the window's and the page's alike.
    if (sound_sink_ && !(store_ && store_->get_int(muted_key, 0) != 0)) {
        sound_sink_(name, volume);
    }
}

void world::report_fault(std::exception_ptr fault, std::string_view where) {
    try {
        std::rethrow_exception(fault);
    } catch (const std::exception& e) {
        log(std::string("fault in a ") + std::string(where) + ": " + e.what());
    } catch (...) {
        log(std::string("fault in a ") + std::string(where));
    }
}

} // namespace wj
