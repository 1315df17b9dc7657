#pragma once
// Scene graph and entity lifecycle: entities, their components and hooks, templates, tags.
//
// Entities are owned by the engine. Spawning runs the new entities' creation hooks inside the
// call; their first-frame hooks run before the next frame's per-frame hooks. Destruction is
// requested at once and carried out at the end of the frame, ending the entity's routines and
// tweens with it.

#include "platform/frame_loop.hpp"
#include "platform/math.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace wj {

class entity;
class collider;
class component;
class world;
struct collision;
struct engine_access;

namespace detail {
struct frame_runs;
/// Runs the per-frame hooks of one stretch of a frame's list whose components are of one kind,
/// from `from` up to the first of another kind or `n`, and returns where it stopped.
using frame_runner = std::size_t (*)(world& w, const std::vector<component*>& list, std::size_t from, std::size_t n);
/// A slot for a kind's runner, shared by every world of the process (0: the plain virtual call,
/// also when the slots have run out).
std::uint16_t register_frame_runner(frame_runner run);
/// Hands the fault of a per-frame hook, being handled, to the world that runs the frame.
void report_frame_fault(world& w);
} // namespace detail

/// Unique in the process; never reused.
using entity_id = std::uint64_t;

/// One piece of behaviour or data on an entity. Game components override the hooks they need.
class component {
public:
    component() = default;
    component(const component&) = delete;
    component& operator=(const component&) = delete;
    virtual ~component() = default;

    /// The entity this component sits on.
    entity& self() const { return *owner_; }
    /// Null only while a component is not yet attached.
    entity* owner() const { return owner_; }

    /// Runs inside the call that created the entity (spawn or scene load).
    virtual void on_create() {}
    /// Runs once, before the entity's first per-frame hook.
    virtual void on_first_frame() {}
    /// Runs every frame while the entity is active in the hierarchy.
    virtual void on_frame() {}
    /// The player pressed one of the entity's colliders.
    virtual void on_press() {}
    /// A trigger contact began between one of the entity's colliders and `other`.
    virtual void on_trigger_begin(collider& other) { (void)other; }
    /// A collision contact began; `hit` names the other party.
    virtual void on_collision_begin(const collision& hit) { (void)hit; }

    /// Kinds that return a lower number run their per-frame hook before all others.
    virtual int frame_order() const { return 0; }
    /// Data-only components (sprites, colliders) return false and are left out of the frame.
    virtual bool has_frame_hooks() const { return true; }
    /// The frame hooks a kind may write, as bits (see detail::frame_hooks_of).
    static constexpr std::uint8_t first_frame_hook = 1;
    static constexpr std::uint8_t per_frame_hook = 2;

    /// Starts a routine on this component's entity: it runs at once up to its first wait.
    void start(routine r);

    /// True once destruction of the component or its entity has been requested.
    bool dying() const { return dying_; }

    /// Components live side by side in the engine's pools, not in a heap block each (those with
    /// a wider alignment than the heap's own take a heap block). Declared here because game code
    /// makes components itself (`add`, the registry's factories) and they are freed through
    /// `std::unique_ptr<component>`.
    static void* operator new(std::size_t size);
    static void operator delete(void* p, std::size_t size) noexcept;
    static void* operator new(std::size_t size, std::align_val_t alignment);
    static void operator delete(void* p, std::size_t size, std::align_val_t alignment) noexcept;

private:
    // State behind the accessors above, written only by the engine. It stays in the object because
    // get<T>() and every frame read it for each component: a look-up elsewhere would cost a frame
    // dearly at thousands of entities.
    friend struct engine_access;
    friend struct detail::frame_runs;
    friend class entity;
    friend class component_registry;
    entity* owner_ = nullptr;
    bool dying_ = false;
    /// The frame hooks its kind writes itself (detail::frame_hooks_of), when it was made as a
    /// kind known at compile time; the frame leaves out hooks that are the empty ones above.
    std::uint8_t hooks_ = first_frame_hook | per_frame_hook;
    /// The slot of its kind's runner (detail::frame_kind_of), in what would be padding: the frame
    /// calls the per-frame hooks of a stretch of one kind without a virtual call each.
    std::uint16_t frame_kind_ = 0;
};

namespace detail {
/// The frame hooks that kind T writes itself, rather than keeping component's empty ones: a
/// hook counts as written when T, or a kind between it and component, declares it.
template <class T> constexpr std::uint8_t frame_hooks_of() {
    constexpr bool inherits_first_frame = requires {
        requires std::is_same_v<decltype(&T::on_first_frame), void (component::*)()>;
    };
    constexpr bool inherits_frame = requires {
        requires std::is_same_v<decltype(&T::on_frame), void (component::*)()>;
    };
    return static_cast<std::uint8_t>((inherits_first_frame ? 0 : component::first_frame_hook) |
                                     (inherits_frame ? 0 : component::per_frame_hook));
}
template <class T> std::uint16_t frame_kind_of();
} // namespace detail

/// A template held by a component field: spawning copies it. Empty when the scene set none.
struct blueprint {
    std::string name;
    const void* data = nullptr; // engine-owned description

    bool empty() const { return data == nullptr; }
};

/// A reference to an entity that tells whether it is still alive.
class entity_ref {
public:
    entity_ref() = default;
    entity_ref(entity* e); // NOLINT: references are made from entities freely
    entity* get() const;
    entity* operator->() const { return get(); }
    entity& operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }
    entity_id id() const { return id_; }

private:
    entity_id id_ = 0;
};

namespace detail {
/// What an entity keeps beside the fields a frame reads: its rotation and scale, components,
/// parent and children, id, name and tag. It sits in a block of its own so that the entities themselves
/// stay small and side by side (see entity).
struct entity_details {
    vec3 local_angles{};
    vec3 local_scale{1.0f, 1.0f, 1.0f};
    std::vector<std::unique_ptr<component>> components;
    entity_id id = 0;
    entity* parent = nullptr;
    std::vector<entity*> children;
    std::string name;
    std::string tag;
};
} // namespace detail

class entity {
public:
    entity(const entity&) = delete;
    entity& operator=(const entity&) = delete;
    ~entity();

    entity_id id() const { return details_->id; }
    const std::string& name() const { return details_->name; }
    void set_name(std::string name) { details_->name = std::move(name); }
    const std::string& tag() const { return details_->tag; }
    void set_tag(std::string tag);

    bool active_self() const { return active_; }
    /// Active itself and every ancestor active (for a root, its own flag: the common case, inline).
    bool active_in_hierarchy() const { return active_ && (!has_parent_ || ancestors_active()); }
    void set_active(bool active) { active_ = active; }

    entity* parent() const { return has_parent_ ? details_->parent : nullptr; }
    const std::vector<entity*>& children() const { return details_->children; }
    /// Re-parents, keeping the world position.
    void set_parent(entity* parent);

    vec3 local_position() const { return local_position_; }
    void set_local_position(vec3 p) { local_position_ = p; }
    /// World position; for an entity without a parent exactly the value last set.
    vec3 position() const {
        if (has_parent_) [[unlikely]] {
            return position_under_parent();
        }
        // Field by field, like the write below: the value then stays in registers.
        return {local_position_.x, local_position_.y, local_position_.z};
    }
    void set_position(vec3 p) {
        if (has_parent_) [[unlikely]] {
            set_position_under_parent(p);
            return;
        }
        // Field by field: a copy of the whole would read the parts just written as one
        // wider load, which the processor cannot forward from the narrower stores.
        local_position_.x = p.x;
        local_position_.y = p.y;
        local_position_.z = p.z;
    }

    /// Euler angles in degrees.
    vec3 local_angles() const { return details_->local_angles; }
    void set_local_angles(vec3 a) { details_->local_angles = a; }
    vec3 angles() const;

    vec3 local_scale() const { return details_->local_scale; }
    void set_local_scale(vec3 s) { details_->local_scale = s; }
    vec3 scale() const;

    /// The entity's own x axis as a unit vector in world space.
    vec3 right() const;

    /// True once destruction has been requested (it takes effect at the end of the frame).
    bool dying() const { return dying_; }

    template <class T> T* get() const {
        for (const auto& c : details_->components) {
            if (auto* t = dynamic_cast<T*>(c.get()); t && !c->dying()) {
                return t;
            }
        }
        return nullptr;
    }
    template <class T> std::vector<T*> get_all() const {
        std::vector<T*> out;
        for (const auto& c : details_->components) {
            if (auto* t = dynamic_cast<T*>(c.get()); t && !c->dying()) {
                out.push_back(t);
            }
        }
        return out;
    }
    /// Attaches a component; its creation hook runs once the entity is complete.
    template <class T, class... Args> T& add(Args&&... args) {
        static_assert(std::is_base_of_v<component, T>);
        auto made = std::make_unique<T>(std::forward<Args>(args)...);
        static_cast<component&>(*made).hooks_ = detail::frame_hooks_of<T>();
        static_cast<component&>(*made).frame_kind_ = detail::frame_kind_of<T>();
        return static_cast<T&>(attach(std::move(made)));
    }
    component& attach(std::unique_ptr<component> c);
    const std::vector<std::unique_ptr<component>>& components() const { return details_->components; }

private:
    // Only the engine makes entities, and it keeps its own bookkeeping about them. What stays here
    // is what a frame reads of every entity: a per-frame hook reads whether its entity has a
    // parent, its position and its active flag, and a root's position is read and written in
    // place. The rest, the parent itself included, is in the details block, so an entity takes 24
    // bytes and the engine's pool lays entities side by side: a frame over many thousands walks
    // memory in order and moves little more than what it reads.
    friend struct engine_access;
    explicit entity(detail::entity_details* details) : details_(details) {}
    vec3 position_under_parent() const;
    bool ancestors_active() const;
    void set_position_under_parent(vec3 p);

    /// Owned: made and freed with the entity.
    detail::entity_details* details_;
    vec3 local_position_{};
    bool active_ = true;
    bool dying_ = false;
    /// Set exactly while details_->parent is: a root, the common case, looks no further.
    bool has_parent_ = false;
};

namespace detail {
/// The frame's walk over its per-frame hooks, one stretch of one kind at a time.
struct frame_runs {
    /// A stretch of kind T, whose per-frame hook is called by name: the components were made as
    /// T exactly (entity::add, the registry), so it is the hook the virtual call would reach, and
    /// the compiler may inline it into the walk.
    template <class T>
    static std::size_t run_kind(world& w, const std::vector<component*>& list, std::size_t i, std::size_t n) {
        const std::uint16_t kind = list[i]->frame_kind_;
        do {
            component* c = list[i];
            if (c->frame_kind_ != kind) [[unlikely]] {
                break;
            }
            if (!c->dying_ && c->owner_->active_in_hierarchy()) [[likely]] {
                try {
                    if constexpr (requires(T & t) { t.T::on_frame(); }) {
                        static_cast<T*>(c)->T::on_frame();
                    } else {
                        c->on_frame();
                    }
                } catch (...) {
                    report_frame_fault(w);
                }
            }
            ++i;
        } while (i < n);
        return i;
    }
    /// The kind of each component is found by its virtual call (kinds attached as a base).
    static std::size_t run_any(world& w, const std::vector<component*>& list, std::size_t i, std::size_t n) {
        do {
            component* c = list[i];
            if (c->frame_kind_ != 0) {
                break;
            }
            if (!c->dying_ && c->owner_->active_in_hierarchy()) {
                try {
                    c->on_frame();
                } catch (...) {
                    report_frame_fault(w);
                }
            }
            ++i;
        } while (i < n);
        return i;
    }
    static std::uint16_t kind_of(const component& c) { return c.frame_kind_; }
};

/// The runner slot of kind T, taken on first use (none when T keeps the empty per-frame hook).
template <class T> std::uint16_t frame_kind_of() {
    if constexpr ((frame_hooks_of<T>() & component::per_frame_hook) == 0) {
        return 0;
    } else {
        static const std::uint16_t kind = register_frame_runner(&frame_runs::run_kind<T>);
        return kind;
    }
}
} // namespace detail

/// Copies a template: its root entities at `position` (plus their own offsets) with `angles`.
/// Returns the first root. An unset template is a fault that ends the running routine or hook.
entity* spawn(const blueprint& what, vec3 position, vec3 angles);
/// Copies a template at its own position and rotation.
entity* spawn(const blueprint& what);

/// Requests destruction at the end of the frame (children go with it).
void destroy(entity& e);
void destroy(component& c);

/// Active entities whose tag is exactly `tag`, in creation order.
std::vector<entity*> find_with_tag(std::string_view tag);
namespace detail {
void visit_with_tag(std::string_view tag, void (*visit)(void* with, entity& e), void* with);
}
/// Calls `f(entity&)` on each entity `find_with_tag(tag)` would list now, in that order, from a
/// list the world keeps for it: a look made every frame makes no list of its own. Entities made
/// or ended by `f` change the list as they would change a `find_with_tag` taken before the loop.
template <class F> void for_each_with_tag(std::string_view tag, F&& f) {
    using callable = std::remove_reference_t<F>;
    detail::visit_with_tag(
        tag, [](void* with, entity& e) { (*static_cast<callable*>(with))(e); },
        const_cast<void*>(static_cast<const void*>(std::addressof(f))));
}
/// The entity with this id, or null once it is gone.
entity* find_entity(entity_id id);

/// The entity survives scene loads, with its routines.
void keep_across_scenes(entity& e);

namespace detail {
component* find_first_component(bool (*match)(component*));
}

/// The first active component of class T in the loaded scene, or null.
template <class T> T* find_first_active() {
    return static_cast<T*>(detail::find_first_component([](component* c) { return dynamic_cast<T*>(c) != nullptr; }));
}

} // namespace wj
