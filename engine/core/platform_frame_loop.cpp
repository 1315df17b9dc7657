// platform/frame_loop.hpp on the current world: its delayed calls, the hand-over to the main
// thread and the routines' waits (its clocks are read inline, from the world's clocks).

#include "engine/core/player_controls.hpp"
#include "engine/core/world.hpp"
#include "game/platform/frame_loop.hpp"

#include <atomic>
#include <functional>
#include <string>
#include <utility>

namespace wj {

void call_after(entity& owner, double seconds, std::function<void()> fn) {
    world::current().call_after(owner, seconds, std::move(fn));
}

namespace {
// On a thread that runs work handed over from a world (a network's handler, a fetch's
// continuation), the inbox of that world; it only says where hand-overs go.
thread_local const world_inbox* t_handing_to = nullptr;

struct pause_hook {
    std::function<void(std::string_view)> receiver;
};
std::function<void(std::string_view)>& pause_receiver() {
    return world_state<pause_hook>().receiver;
}
} // namespace

void post_to_main_thread(std::function<void()> fn) {
    if (t_handing_to != nullptr && *t_handing_to) {
        t_handing_to->post(std::move(fn));
        return;
    }
    world::current().post_to_main_thread(std::move(fn));
}

void world_inbox::post(std::function<void()> fn) const {
    if (queue_) {
        std::lock_guard<std::mutex> lock(queue_->lock);
        queue_->items.push_back(std::move(fn));
    }
}

world_inbox this_world_inbox() {
    world* w = world::current_or_null();
    return w != nullptr ? w->inbox() : world_inbox();
}

namespace detail {
handing_over::handing_over(const world_inbox& to) : previous_(t_handing_to) {
    t_handing_to = &to;
}
handing_over::~handing_over() {
    t_handing_to = previous_;
}

std::size_t next_state_slot() {
    static std::atomic<std::size_t> next{0};
    return next.fetch_add(1, std::memory_order_relaxed);
}

void* state_of(const state_kind& kind) {
    return world::current().state(kind);
}
void* state_of_or_null(const state_kind& kind) {
    world* w = world::current_or_null();
    return w != nullptr ? w->state(kind) : nullptr;
}
} // namespace detail

void set_pause_receiver(std::function<void(std::string_view reason)> receiver) {
    pause_receiver() = std::move(receiver);
}

void request_pause(std::string_view reason) {
    if (auto& receiver = pause_receiver()) {
        receiver(reason);
    } else {
        world::current().log("pause asked for (" + std::string(reason) + "), but nothing here can pause");
    }
}

namespace detail {
void wait_awaiter::await_suspend(routine::handle h) const noexcept {
    world& w = world::current();
    auto& p = h.promise();
    p.waiting = kind;
    p.wait_frame = w.frame_number();
    p.wake_at = (kind == wait_kind::game_time ? w.game_time() : w.real_time()) + seconds;
}
} // namespace detail

} // namespace wj
