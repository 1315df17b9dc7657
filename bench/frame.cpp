// One frame of the engine under a general-purpose game's load: every entity a sprite moving down
// in its per-frame hook (wrapping back to the top below -13); a tenth of them tweening two
// properties (scale and alpha) and waiting in a routine for the tweens to end before the next
// pair; another tenth in timer routines. Durations and first waits are random, so routines wake
// on all frames, not all on one. Each size runs several times; the median is the figure.

#include "engine/core/tween_system.hpp"
#include "engine/core/world.hpp"
#include "game/platform/display.hpp"
#include "game/platform/tweens.hpp"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>

// Counts every allocation, so the benchmark can show that a steady frame makes none.
static std::atomic<long> g_allocations{0};
void* operator new(std::size_t n) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) {
        return p;
    }
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace wj {
namespace {

struct faller : component {
    void on_frame() override {
        vec3 p = self().position();
        p.y -= 9.0f * frame_time();
        if (p.y < -13.0f) {
            p.y = 23.0f;
        }
        self().set_position(p);
    }
};

// Tweens two properties, then waits for their end.
struct pulser : component {
    sprite* look = nullptr;
    float first = 0.0f;
    float seconds = 0.4f;
    routine pulse() {
        co_await wait_realtime(first);
        for (;;) {
            tween_scale(self(), 1.5f, seconds);
            tween_alpha(*look, 0.0f, seconds);
            co_await wait_realtime(seconds);
            tween_scale(self(), 1.0f, seconds);
            tween_alpha(*look, 1.0f, seconds);
            co_await wait_realtime(seconds);
        }
    }
};

struct timer : component {
    float first = 0.0f;
    float seconds = 0.4f;
    int laps = 0;
    routine loop() {
        co_await wait_realtime(first);
        for (;;) {
            co_await wait_realtime(seconds);
            ++laps;
        }
    }
};

void frame(benchmark::State& state) {
    const auto n = static_cast<int>(state.range(0));
    world w;
    w.make_current();
    w.set_log_to_stderr(false);
    std::mt19937 phases(7);
    std::uniform_real_distribution<float> first(0.0f, 1.0f);
    std::uniform_real_distribution<float> seconds(0.2f, 0.8f);
    for (int i = 0; i < n; ++i) {
        auto& e = w.create_entity("course");
        e.set_position(
            {static_cast<float>(i % 9) - 4.0f, -13.0f + 36.0f * static_cast<float>(i) / static_cast<float>(n), 0});
        auto& look = e.add<sprite>();
        e.add<faller>();
        if (i % 10 == 0) {
            auto& p = e.add<pulser>();
            p.look = &look;
            p.first = first(phases);
            p.seconds = seconds(phases);
            p.start(p.pulse());
        } else if (i % 10 == 5) {
            auto& t = e.add<timer>();
            t.first = first(phases);
            t.seconds = seconds(phases);
            t.start(t.loop());
        }
    }
    // Warm up past the first restarts so the lists hold their steady size.
    for (int i = 0; i < 120; ++i) {
        w.step(1.0f / 60.0f);
    }
    const long before = g_allocations.load();
    for (auto _ : state) {
        w.step(1.0f / 60.0f);
    }
    state.counters["allocations_per_frame"] =
        static_cast<double>(g_allocations.load() - before) / static_cast<double>(state.iterations());
    state.counters["tweens"] = static_cast<double>(w.tweens().size());
    state.counters["routines"] = static_cast<double>(w.routine_count());
    state.counters["ns_per_entity"] = benchmark::Counter(
        static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(frame)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace
} // namespace wj
