// platform/frame_loop.hpp on the current world: its clocks, delayed calls, the hand-over to the
// main thread and the routines' waits.

#include "engine/core/player_controls.hpp"
#include "engine/core/world.hpp"
#include "game/platform/frame_loop.hpp"

#include <functional>
#include <string>
#include <utility>

namespace wj {

double game_time() {
    return world::current().game_time();
}
double real_time() {
    return world::current().real_time();
}
float frame_time() {
    return world::current().frame_time();
}
std::int64_t frame_number() {
    return world::current().frame_number();
}

void call_after(entity& owner, double seconds, std::function<void()> fn) {
    world::current().call_after(owner, seconds, std::move(fn));
}

void post_to_main_thread(std::function<void()> fn) {
    world::current().post_to_main_thread(std::move(fn));
}

namespace {
std::function<void(std::string_view)>& pause_receiver() {
    static std::function<void(std::string_view)> receiver;
    return receiver;
}
} // namespace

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
