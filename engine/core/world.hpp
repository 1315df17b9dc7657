#pragma once
// The engine's world: owns the entities of the loaded scene, runs the frame, and holds what the
// game keeps per world (its run state, services, random source, top layer, pause hook).
//
// One world is current on each thread; the free functions of the platform headers act on it.
// Several worlds may run at once, one per thread. The frame order is written out in step().

#include "engine/core/trace.hpp"
#include "game/platform/components.hpp"
#include "game/platform/display.hpp"
#include "game/platform/frame_loop.hpp"
#include "game/platform/physics.hpp"
#include "game/platform/run_end.hpp"
#include "game/platform/scene_graph.hpp"
#include "game/platform/world_state.hpp"

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace wj {

class kv_store;
class scene_library;
class world;
struct entity_desc;
class tween_system;
struct tuning;

/// What the physics backend does for the world each frame. Without one, nothing collides and
/// presses reach no one.
class physics_stage {
public:
    virtual ~physics_stage() = default;
    /// Steps the simulation by `dt` and delivers the begin-contacts to the components' hooks.
    virtual void step(float dt) = 0;
    /// Every collider in play that takes presses and contains the world point, in no given order.
    virtual std::vector<collider*> press_hits(vec2 world_point) = 0;
    /// A component is about to be freed (its entity's destruction or its own).
    virtual void forget(component& c) = 0;
};

/// Gives an entity's pooled block back; the world owns its entities through it.
struct entity_deleter {
    void operator()(entity* e) const noexcept;
};
using owned_entity = std::unique_ptr<entity, entity_deleter>;

/// The engine's one way into the state that entities and components keep private. Only the
/// world and the entity's own code in engine/core use it; game code reads that state through the
/// scene graph's accessors.
struct engine_access {
    /// A bare entity in a pooled block, not yet known to any world.
    static owned_entity make_entity(entity_id id, std::string name, std::string tag);
    static std::vector<std::unique_ptr<component>>& components(entity& e) { return e.details_->components; }
    static std::vector<entity*>& children(entity& e) { return e.details_->children; }
    /// Sets the parent link alone; the caller keeps the parent's children in step.
    static void link_parent(entity& e, entity* parent) {
        e.details_->parent = parent;
        e.has_parent_ = parent != nullptr;
    }
    /// Fields filled from a scene file, before the entity is complete.
    static void place(entity& e, bool active, vec3 position, vec3 angles, vec3 scale) {
        e.active_ = active;
        e.local_position_ = position;
        e.details_->local_angles = angles;
        e.details_->local_scale = scale;
    }
    static void set_local_position(entity& e, vec3 position) { e.local_position_ = position; }
    /// Where the entity keeps its own scale and angles, for what writes them every frame.
    static vec3& local_scale(entity& e) { return e.details_->local_scale; }
    static vec3& local_angles(entity& e) { return e.details_->local_angles; }
    static void mark_dying(entity& e) { e.dying_ = true; }
    static void mark_dying(component& c) { c.dying_ = true; }
    /// The frame hooks of the component's kind that do anything (component::first_frame_hook,
    /// component::per_frame_hook): none for a data-only kind.
    static std::uint8_t frame_hooks(const component& c) { return c.has_frame_hooks() ? c.hooks_ : 0; }
    static void set_owner(component& c, entity* owner) { c.owner_ = owner; }
};

namespace detail {
/// The world current on this thread, or null (read through world::current).
extern constinit thread_local world* t_current_world;

/// A world's hand-over queue: filled from any thread, drained by the frame.
struct inbox_queue {
    std::mutex lock;
    std::vector<std::function<void()>> items;
};
} // namespace detail

/// A press waiting for the next frame, in world units.
struct press {
    vec2 at;
};

class world {
public:
    explicit world(std::shared_ptr<const component_registry> registry = {});
    ~world();
    world(const world&) = delete;
    world& operator=(const world&) = delete;

    /// The world the platform functions act on, on this thread. Inline: every per-frame hook that
    /// reads a clock comes through here.
    static world& current() {
        if (detail::t_current_world == nullptr) {
            no_current_world();
        }
        return *detail::t_current_world;
    }
    static world* current_or_null() { return detail::t_current_world; }
    void make_current();

    /// Makes a world current on this thread for a scope, and puts back the one before.
    class scope {
    public:
        explicit scope(world& w);
        ~scope();
        scope(const scope&) = delete;
        scope& operator=(const scope&) = delete;

    private:
        world* previous_;
    };

    /// This world's value of a kind of game state, made on first use.
    void* state(const detail::state_kind& kind);
    void* find_state(const detail::state_kind& kind) const;
    /// This world's hand-over queue, for other threads to hold.
    world_inbox inbox() const { return world_inbox(inbox_); }

    // ---- entities -------------------------------------------------------------------------
    /// A bare entity, complete at once (its creation hooks run when components are attached).
    entity& create_entity(std::string name, std::string tag = {});
    /// Builds entities from descriptions: all are made, fields filled, then creation hooks run
    /// in order. `origin`/`angles` replace the roots' transform when given. Returns the roots.
    std::vector<entity*> instantiate(const std::vector<entity_desc>& descs, const std::string& source,
                                     const vec3* origin, const vec3* angles);
    entity* spawn(const blueprint& what, const vec3* position, const vec3* angles);
    void destroy(entity& e);
    void destroy(component& c);
    std::vector<entity*> find_with_tag(std::string_view tag) const;
    /// `f(entity&)` on each of `find_with_tag(tag)`, listed in a buffer the world keeps (one for
    /// each depth of such loops inside one another), so it allocates nothing once warm.
    template <class F> void for_each_with_tag(std::string_view tag, F&& f);
    entity* find(entity_id id) const;
    void keep_across_scenes(entity& e);
    /// Every live entity, in creation order (dying ones included until the end of the frame).
    const std::vector<owned_entity>& entities() const { return owned_; }
    std::size_t entity_count() const { return owned_.size(); }
    /// Goes up whenever an entity is made or dropped or one gains or loses a component, so what
    /// mirrors the entities (the physics stage) can pass over the frames that changed none.
    std::uint64_t entities_changed() const { return entities_changed_; }
    component* find_first_component(bool (*match)(component*)) const;
    /// A component attached by code to one of this world's entities (others are left alone): its
    /// creation hook runs now if its entity is complete.
    void adopt(component& c);
    /// Tag index upkeep, called by entity::set_tag.
    void retag(entity& e, const std::string& old_tag);
    /// True while the entity is this world's and not yet freed.
    bool owns(const entity& e) const { return by_id_.count(e.id()) != 0; }

    // ---- time and the frame ---------------------------------------------------------------
    /// Runs one frame of `dt` seconds on both clocks.
    void step(float dt);
    double game_time() const { return clocks_.game_time; }
    double real_time() const { return clocks_.real_time; }
    float frame_time() const { return clocks_.frame_time; }
    std::int64_t frame_number() const { return clocks_.frame; }
    /// Where the clocks stand after the last step: a run replayed alone is started at the frame and
    /// time it was played at, so that every wait and tween of it adds up and rounds as it did.
    struct clock_reading {
        std::int64_t frame = 0;
        double time = 0.0;
    };
    clock_reading clock() const { return {clocks_.frame, clocks_.game_time}; }
    /// True once a step has run (the first step runs at frame 0, time 0; later ones advance).
    bool has_stepped() const { return stepped_once_; }
    /// The frame number the next step runs at.
    std::int64_t next_frame() const { return stepped_once_ ? clocks_.frame + 1 : 0; }
    /// Sets both clocks as if steps had run up to `at`; only before anything else in this world.
    void set_clock(clock_reading at);

    void start_routine(component& owner, routine r);
    void call_after(entity& owner, double seconds, std::function<void()> fn);
    void post_to_main_thread(std::function<void()> fn);
    std::size_t routine_count() const { return routines_.size(); }
    tween_system& tweens() { return *tweens_; }

    void queue_press(vec2 world_point);
    /// Runs the press hooks of the entity's components, as a press would.
    void press_entity(entity& e);

    // ---- scenes ---------------------------------------------------------------------------
    void set_scene_library(std::shared_ptr<scene_library> library);
    scene_library* scenes() const { return library_.get(); }
    /// Loads at once (used at start-up and by tests); in a frame use request_scene.
    void load_scene_now(const std::string& name);
    void request_scene(std::string name);
    void request_scene(int build_index);
    const std::string& scene_name() const { return scene_name_; }

    // ---- services -------------------------------------------------------------------------
    void set_physics(physics_stage* stage) { physics_ = stage; }
    physics_stage* physics() const { return physics_; }
    void set_trace(trace_writer* trace) { trace_ = trace; }
    trace_writer* trace() const { return trace_; }
    /// A trace line stamped with this world's frame and game time; only while a trace is set.
    trace_writer::line trace_event(std::string_view name);
    /// The store's saves are traced as `save` lines of this world; the store must not save once
    /// the world has gone (or set it aside first with set_store(nullptr)).
    void set_store(kv_store* store);
    kv_store* store() const { return store_; }
    const component_registry& registry() const { return *registry_; }

    /// Called as a scene begins to load: the old one is gone, none of the new one's entities
    /// exists yet (what a run starts from is read here).
    void on_scene_start(std::function<void(const std::string&)> fn) { scene_start_.push_back(std::move(fn)); }
    /// Called when the game reports the end of a run, with the cause's trace word.
    void on_run_end(std::function<void(std::string_view)> fn) { run_end_.push_back(std::move(fn)); }
    /// A run has ended (the game reported its end): counted, so that a runner can stop after it,
    /// and handed to the on_run_end callbacks.
    void report_run_end(std::string_view cause);
    std::int64_t run_ends() const { return run_ends_; }
    /// The tuned numbers the game reads (platform/tuning.hpp); shared, never changed in play.
    void set_tuning(std::shared_ptr<const tuning> values) { tuning_ = std::move(values); }
    const tuning* tuning_values() const { return tuning_.get(); }

    /// Called at the end of every frame (the run-state trace probe).
    void on_frame_end(std::function<void()> fn) { frame_end_.push_back(std::move(fn)); }
    /// Writes a log line to standard error and the trace.
    void log(std::string_view text);
    /// Logs a fault that ended a routine or a hook.
    void report_fault(std::exception_ptr fault, std::string_view where);
    /// When false, log lines go to the trace only (quiet test runs).
    void set_log_to_stderr(bool on) { log_to_stderr_ = on; }
    /// Where started sound effects go (a sound device); without one they are only traced.
    void set_sound_sink(std::function<void(std::string_view, float)> sink) { sound_sink_ = std::move(sink); }
    /// Traces the effect and hands it to the sound sink.
    void play_sound(std::string_view name, float volume);
    /// The last run's end, kept for the game-over board.
    void set_last_run_end(const run_end_record& r) { last_run_end_ = r; }
    const run_end_record* last_run_end() const { return last_run_end_ ? &*last_run_end_ : nullptr; }

private:
    [[noreturn]] static void no_current_world();
    /// Makes `w` (or no world) the one this thread runs, with its clocks.
    static void set_current(world* w) {
        detail::t_current_world = w;
        detail::t_clocks = w ? &w->clocks_ : nullptr;
    }

    /// What the world knows of each of its entities besides the entity's own state.
    struct entity_record {
        entity* e = nullptr;
        /// Its creation hooks have begun; components attached from then on run theirs at once.
        bool complete = false;
        /// It survives scene loads.
        bool kept = false;
    };
    /// A routine and, copied from its promise after each resume, what it waits for: the scan of
    /// a frame reads this list alone, not every routine's frame. While the handle is set its
    /// entity lives (a freed entity's routines end with it); the component that started it is
    /// only asked for ahead, never read here. Each kind of wait is kept as a clock and a time on
    /// it, so that the scan makes one test for any kind: a wait of one frame reads a fixed zero against minus infinity
    /// (always reached), no wait reads it against a time never reached (no comparison with NaN holds).
    struct routine_slot {
        routine::handle h;
        entity* owner;
        const component* starter;
        const double* clock = nullptr;
        double wake_at = 0.0;
        std::int64_t wait_frame = 0;

        void note_wait(const detail::world_clocks& clocks) {
            static constexpr double fixed_zero = 0.0;
            const auto& p = h.promise();
            wait_frame = p.wait_frame;
            switch (p.waiting) {
            case wait_kind::real_time:
                clock = &clocks.real_time;
                wake_at = p.wake_at;
                break;
            case wait_kind::game_time:
                clock = &clocks.game_time;
                wake_at = p.wake_at;
                break;
            case wait_kind::one_frame:
                clock = &fixed_zero;
                wake_at = -std::numeric_limits<double>::infinity();
                break;
            case wait_kind::none:
                clock = &fixed_zero;
                wake_at = std::numeric_limits<double>::quiet_NaN();
                break;
            }
        }
    };
    struct delayed_call {
        double at;
        std::int64_t frame;
        entity_id owner;
        std::function<void()> fn;
    };

    entity& make_entity(std::string name, std::string tag, bool complete, bool overlay = false);
    void run_creation_hooks(entity& e);
    void run_first_frames();
    void run_frame_hooks();
    void run_presses();
    void run_routines();
    void run_delayed_calls();
    void drain_main_thread_queue();
    void finish_destruction();
    /// Removes what free_entity and free_component left behind from the lists.
    void drop_freed();
    void free_entity(entity& e, bool traced);
    void free_component(component& c);
    void unload_scene();
    void do_scene_load();
    bool resume(routine::handle h);
    void mark_dying(entity& e);

    std::shared_ptr<const component_registry> registry_;
    std::shared_ptr<scene_library> library_;
    std::vector<owned_entity> owned_;
    std::uint64_t entities_changed_ = 0;
    std::unordered_map<entity_id, entity_record> by_id_;
    std::map<std::string, std::vector<entity*>, std::less<>> by_tag_;
    /// The lists of `for_each_with_tag`, one for each loop under way.
    std::vector<std::vector<entity*>> tag_lists_;
    std::size_t tag_lists_in_use_ = 0;
    void list_with_tag(std::string_view tag, std::vector<entity*>& out) const;

    std::vector<component*> awaiting_first_frame_;
    /// A frame's per-frame hooks in the order they run, and how many stretches of one kind they
    /// make (counted as entries join and when the list is closed up; only a guide to which walk
    /// is cheaper, so entries cleared in between may leave it off for a while).
    struct hook_list {
        std::vector<component*> items;
        std::size_t stretches = 0;
        void push(component* c);
        void recount();
    };
    hook_list early_frame_hooks_;
    hook_list frame_hooks_;
    std::vector<entity*> dying_entities_;
    std::vector<component*> dying_components_;

    std::vector<routine_slot> routines_;
    std::vector<delayed_call> delayed_;
    std::vector<press> presses_;
    std::unique_ptr<tween_system> tweens_;

    std::shared_ptr<detail::inbox_queue> inbox_;
    std::vector<std::function<void()>> inbox_draining_;
    /// The game's state kinds, in the order they were first asked for.
    std::vector<std::pair<const detail::state_kind*, void*>> states_;
    std::vector<void*> state_by_slot_; // the same values, by their kind's slot
    /// Ids are numbered per world: never reused in it, across its scenes. Overlay entities count
    /// in a range of their own, far above the rest, so the course's ids do not depend on them.
    entity_id next_id_ = 1;
    entity_id next_overlay_id_ = entity_id{1} << 62;

    std::string scene_name_;
    std::string pending_scene_;
    bool scene_pending_ = false;

    /// Read by the platform's inline clock functions while this world is current.
    detail::world_clocks clocks_;
    bool stepped_once_ = false;

    physics_stage* physics_ = nullptr;
    trace_writer* trace_ = nullptr;
    kv_store* store_ = nullptr;
    bool log_to_stderr_ = true;
    std::int64_t run_ends_ = 0;
    std::shared_ptr<const tuning> tuning_;
    std::vector<std::function<void()>> frame_end_;
    std::vector<std::function<void(const std::string&)>> scene_start_;
    std::vector<std::function<void(std::string_view)>> run_end_;
    std::function<void(std::string_view, float)> sound_sink_;
    std::optional<run_end_record> last_run_end_;
};

template <class F> void world::for_each_with_tag(std::string_view tag, F&& f) {
    const std::size_t depth = tag_lists_in_use_;
    if (depth == tag_lists_.size()) {
        tag_lists_.emplace_back();
    }
    list_with_tag(tag, tag_lists_[depth]);
    struct in_use {
        std::size_t& count;
        explicit in_use(std::size_t& n) : count(n) { ++count; }
        ~in_use() { --count; }
        in_use(const in_use&) = delete;
        in_use& operator=(const in_use&) = delete;
    } held(tag_lists_in_use_);
    // Indexed afresh each time: a loop inside `f` may grow the outer list of lists.
    for (std::size_t i = 0; i < tag_lists_[depth].size(); ++i) {
        f(*tag_lists_[depth][i]);
    }
}

} // namespace wj
