#pragma once
// Frame loop and time: the clocks, timed routines (coroutines) and delayed calls.
//
// A frame runs, in order: per-frame hooks (early kinds first), presses, resumed routines and
// delayed calls, tweens, the physics step with its contact hooks, end-of-frame destruction, a
// requested scene load, the draw.

#include "platform/coroutine_support.hpp"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>

namespace wj {

namespace detail {
/// A world's clocks, where the clock functions below read them: per-frame hooks read them at
/// every entity, so the reads are inline rather than calls into the engine.
struct world_clocks {
    double game_time = 0.0;
    double real_time = 0.0;
    float frame_time = 1.0f / 60.0f;
    std::int64_t frame = 0;
};
/// The clocks of the world current on this thread, or null while none is.
extern constinit thread_local const world_clocks* t_clocks;
[[noreturn]] void no_world_clocks();
inline const world_clocks& current_clocks() {
    const world_clocks* c = t_clocks;
    if (c == nullptr) {
        no_world_clocks();
    }
    return *c;
}
} // namespace detail

/// Seconds of game time since the game started (at the start of this frame).
inline double game_time() {
    return detail::current_clocks().game_time;
}
/// Seconds of real time since the game started; unaffected by the game-time scale.
inline double real_time() {
    return detail::current_clocks().real_time;
}
/// Duration of the current frame in game seconds.
inline float frame_time() {
    return detail::current_clocks().frame_time;
}
/// Number of the current frame, from 0.
inline std::int64_t frame_number() {
    return detail::current_clocks().frame;
}

class entity;

/// Calls `fn` once on the main thread after `seconds` of game time, unless `owner` has been
/// destroyed by then.
void call_after(entity& owner, double seconds, std::function<void()> fn);

/// Asks for the game to stand still from the end of this frame (the pause control): no hook,
/// routine, delayed call, tween or physics step runs until the player resumes. `reason` goes to
/// the trace.
void request_pause(std::string_view reason);

/// Hands `fn` to the main thread: it runs at the start of the next frame, in the order posted.
/// Safe from any thread; the only door between threads. On another thread it reaches the world
/// the work being done there belongs to (see `carrying_world`).
void post_to_main_thread(std::function<void()> fn);

namespace detail {
struct inbox_queue;
}

/// A world's hand-over queue as another thread holds it. Work posted after the world has gone
/// is dropped.
class world_inbox {
public:
    /// Reaches no world.
    world_inbox() = default;
    explicit world_inbox(std::shared_ptr<detail::inbox_queue> queue) : queue_(std::move(queue)) {}
    void post(std::function<void()> fn) const;
    explicit operator bool() const { return queue_ != nullptr; }

private:
    std::shared_ptr<detail::inbox_queue> queue_;
};

/// The inbox of the world being stepped on this thread (one that reaches no world when none is).
world_inbox this_world_inbox();

namespace detail {
/// While it lives, post_to_main_thread on this thread hands work to the inbox's world.
class handing_over {
public:
    explicit handing_over(const world_inbox& to);
    ~handing_over();
    handing_over(const handing_over&) = delete;
    handing_over& operator=(const handing_over&) = delete;

private:
    const world_inbox* previous_;
};
} // namespace detail

/// Wraps work that another thread will run (an advert network's handler, a fetch's
/// continuation) so that it carries the world it was made in: its hand-overs reach that world.
template <class F> auto carrying_world(F f) {
    return [inbox = this_world_inbox(), f = std::move(f)](auto&&... args) {
        const detail::handing_over scope(inbox);
        return f(std::forward<decltype(args)>(args)...);
    };
}

enum class wait_kind : std::uint8_t { none, real_time, game_time, one_frame };

/// A timed routine. Write it as a coroutine returning `routine` and start it with
/// `component::start`: it runs at once up to its first wait, then resumes when the wait is over.
class routine {
public:
    struct promise_type {
        wait_kind waiting = wait_kind::none;
        double wake_at = 0.0;        // on the clock the wait counts
        std::int64_t wait_frame = 0; // a wait never ends in the frame it began

        routine get_return_object() { return routine{handle::from_promise(*this)}; }
        co::suspend_always initial_suspend() noexcept { return {}; }
        co::suspend_always final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        /// A fault inside the routine (an unset template, say) ends that routine alone; the
        /// engine logs it.
        void unhandled_exception() noexcept { fault = std::current_exception(); }
        std::exception_ptr fault;
    };
    using handle = co::coroutine_handle<promise_type>;

    routine() = default;
    routine(routine&& other) noexcept : h_(std::exchange(other.h_, {})) {}
    routine& operator=(routine&& other) noexcept {
        if (this != &other) {
            reset();
            h_ = std::exchange(other.h_, {});
        }
        return *this;
    }
    routine(const routine&) = delete;
    routine& operator=(const routine&) = delete;
    ~routine() { reset(); }

    /// Hands the coroutine over to the scheduler.
    handle release() { return std::exchange(h_, {}); }

private:
    explicit routine(handle h) : h_(h) {}
    void reset() {
        if (h_) {
            h_.destroy();
            h_ = {};
        }
    }
    handle h_{};
};

namespace detail {
struct wait_awaiter {
    wait_kind kind;
    double seconds;
    bool await_ready() const noexcept { return false; }
    void await_suspend(routine::handle h) const noexcept;
    void await_resume() const noexcept {}
};
} // namespace detail

/// `co_await wait_realtime(0.4f);` resumes once 0.4 s of real time have passed, at the earliest
/// in the next frame.
inline detail::wait_awaiter wait_realtime(double seconds) {
    return {wait_kind::real_time, seconds};
}
/// Like wait_realtime, on the game-time clock.
inline detail::wait_awaiter wait_gametime(double seconds) {
    return {wait_kind::game_time, seconds};
}
/// Resumes in the next frame.
inline detail::wait_awaiter wait_frame() {
    return {wait_kind::one_frame, 0.0};
}

} // namespace wj
