// The world's frame, in the order step() gives: first frames, per-frame hooks, presses, the
// work handed over from other threads, routines, delayed calls, tweens, physics, destruction.

#include "engine/core/world.hpp"

#include "engine/core/kv_store.hpp"
#include "engine/core/tween_system.hpp"

#include <algorithm>
#include <atomic>
#include <climits>

namespace wj {

namespace {
// Waits end when their clock has reached the wake time; the slack absorbs the rounding of
// summed frame steps (24 steps of 1/60 s make 0.4 s, not 0.39999...).
constexpr double clock_slack = 1e-7;
} // namespace

// ---- the frame -------------------------------------------------------------------------------

void world::step(float dt) {
    if (stepped_once_) {
        ++clocks_.frame;
        clocks_.game_time += dt;
        clocks_.real_time += dt;
    }
    stepped_once_ = true;
    clocks_.frame_time = dt;

    drain_main_thread_queue();
    run_first_frames();
    run_frame_hooks();
    run_presses();
    run_routines();
    run_delayed_calls();
    tweens_->advance(clocks_.game_time);
    if (physics_) {
        physics_->step(dt);
    }
    finish_destruction();
    for (auto& fn : frame_end_) {
        fn();
    }
    if (store_) {
        store_->tick(clocks_.real_time);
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
        // A kind that keeps the empty per-frame hook costs the frame nothing from now on.
        if ((engine_access::frame_hooks(*c) & component::per_frame_hook) != 0) {
            (c->frame_order() < 0 ? early_frame_hooks_ : frame_hooks_).push(c);
        }
    }
    // Keep what arrived during the hooks, behind what still waits.
    std::move(awaiting_first_frame_.begin() + static_cast<std::ptrdiff_t>(n), awaiting_first_frame_.end(),
              awaiting_first_frame_.begin() + static_cast<std::ptrdiff_t>(kept));
    awaiting_first_frame_.resize(kept + (awaiting_first_frame_.size() - n));
}

namespace {
// The runners of the kinds known at compile time, by slot; slot 0 stays the virtual call.
constexpr std::size_t frame_kind_slots = 1024;
std::atomic<detail::frame_runner>* frame_runner_slots() {
    static std::atomic<detail::frame_runner> slots[frame_kind_slots] = {};
    return slots;
}
} // namespace

std::uint16_t detail::register_frame_runner(frame_runner run) {
    static std::atomic<std::size_t> next{1};
    const std::size_t kind = next.fetch_add(1, std::memory_order_relaxed);
    if (kind >= frame_kind_slots) {
        return 0;
    }
    frame_runner_slots()[kind].store(run, std::memory_order_release);
    return static_cast<std::uint16_t>(kind);
}

void detail::report_frame_fault(world& w) {
    w.report_fault(std::current_exception(), "per-frame hook");
}

void world::hook_list::push(component* c) {
    if (items.empty() || items.back() == nullptr ||
        detail::frame_runs::kind_of(*items.back()) != detail::frame_runs::kind_of(*c)) {
        ++stretches;
    }
    items.push_back(c);
}

void world::hook_list::recount() {
    stretches = 0;
    const component* last = nullptr;
    for (const component* c : items) {
        if (!last || detail::frame_runs::kind_of(*last) != detail::frame_runs::kind_of(*c)) {
            ++stretches;
        }
        last = c;
    }
}

void world::run_frame_hooks() {
    // In list order. Where the list is made of long stretches of one kind (a course's many
    // pieces), a stretch at a time, its hooks called without a virtual call each; where kinds
    // alternate (an entity's few components, one after the other), one component at a time, as
    // starting a stretch would then cost more than it saves. Both run the same hooks in the same
    // order; only the list's size as it stands now counts.
    constexpr std::size_t stretch_walk_length = 8;
    std::atomic<detail::frame_runner>* runners = frame_runner_slots();
    for (hook_list* list : {&early_frame_hooks_, &frame_hooks_}) {
        const std::size_t n = list->items.size();
        if (n >= stretch_walk_length * list->stretches) {
            std::size_t i = 0;
            while (i < n) {
                const std::uint16_t kind = detail::frame_runs::kind_of(*list->items[i]);
                const detail::frame_runner run =
                    kind == 0 ? &detail::frame_runs::run_any : runners[kind].load(std::memory_order_acquire);
                i = run(*this, list->items, i, n);
            }
            continue;
        }
        for (std::size_t i = 0; i < n; ++i) {
            component* c = list->items[i];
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
        routines_.push_back({h, owner.owner(), &owner});
        routines_.back().note_wait(clocks_);
    }
}

void world::run_routines() {
    // In list order, as a plain walk by index would. The walk looks a few due routines ahead of
    // the one it resumes and asks for what a routine is likely to touch, which sits anywhere in
    // memory (the waits do not follow one another): its frame, the component that started it and
    // its entity at once, and the entity's details (its scale and angles, what tweens start
    // from) once the entity has come in, just before the routine's turn. Whether a routine is due
    // does not change before it is reached (a resume changes its own slot alone, and routines
    // started meanwhile join at the end, waiting already); each is checked again as it is
    // reached all the same.
    // A routine of a freed entity has been ended with it (free_entity), so a live handle has a
    // live owner.
    const auto due = [this](const routine_slot& r) {
        return r.wait_frame < clocks_.frame && *r.clock + clock_slack >= r.wake_at;
    };
    constexpr std::size_t ahead = 8;
    std::size_t found[ahead];
    std::size_t first = 0;
    std::size_t waiting = 0;
    std::size_t looked = 0;
    bool any_ended = false;
    for (;;) {
        // By index, and up to the list's size as it is now: a resumed routine may start others.
        while (waiting < ahead && looked < routines_.size()) {
            const routine_slot& r = routines_[looked];
            if (!r.h) {
                any_ended = true;
            } else if (due(r)) {
                __builtin_prefetch(r.h.address());
                __builtin_prefetch(r.starter);
                __builtin_prefetch(r.owner);
                found[(first + waiting) % ahead] = looked;
                ++waiting;
            }
            ++looked;
        }
        if (waiting == 0) {
            break;
        }
        const std::size_t i = found[first];
        first = (first + 1) % ahead;
        --waiting;
        if (waiting > 0) {
            // Set, its entity lives (see above).
            if (const routine_slot& next = routines_[found[first]]; next.h) {
                __builtin_prefetch(&engine_access::local_scale(*next.owner));
            }
        }
        if (!routines_[i].h) {
            any_ended = true;
            continue;
        }
        if (!due(routines_[i])) {
            continue;
        }
        if (resume(routines_[i].h)) {
            // By index again: the routine may have started others, moving the list.
            routines_[i].note_wait(clocks_);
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
    delayed_.push_back({clocks_.game_time + seconds, clocks_.frame, owner.id(), std::move(fn)});
}

void world::run_delayed_calls() {
    for (std::size_t i = 0; i < delayed_.size(); ++i) {
        auto& d = delayed_[i];
        if (!d.fn || d.frame >= clocks_.frame || clocks_.game_time + clock_slack < d.at) {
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

// ---- work from other threads -------------------------------------------------------------------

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
} // namespace wj
