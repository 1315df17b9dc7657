// One frame of the engine at the game's own kind of load: entities moving down in their
// per-frame hooks (wrapping back to the top below -13), tweens of scale and alpha restarted when
// done, and routines looping on waits of 0.4 s. Run with the entity count as the argument; the
// tween and routine counts are a tenth of it.

#include "engine/core/tween_system.hpp"
#include "engine/core/world.hpp"
#include "platform/display.hpp"
#include "platform/tweens.hpp"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

// Counts every allocation, so the benchmark can show that a steady frame makes none.
static std::atomic<long> g_allocations{0};
void* operator new(std::size_t n) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) {
        return p;
    }
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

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

struct pulser : component {
    sprite* look = nullptr;
    routine pulse() {
        for (;;) {
            tween_scale(self(), 1.5f, 0.4f);
            tween_alpha(*look, 0.0f, 0.35f);
            co_await wait_realtime(0.4);
            tween_scale(self(), 1.0f, 0.4f);
            tween_alpha(*look, 1.0f, 0.35f);
            co_await wait_realtime(0.4);
        }
    }
};

struct looper : component {
    int laps = 0;
    routine loop() {
        for (;;) {
            co_await wait_realtime(0.4);
            ++laps;
        }
    }
};

void frame(benchmark::State& state) {
    const auto n = static_cast<int>(state.range(0));
    world w;
    w.make_current();
    w.set_log_to_stderr(false);
    for (int i = 0; i < n; ++i) {
        auto& e = w.create_entity("course");
        e.set_position({static_cast<float>(i % 9) - 4.0f, -13.0f + 36.0f * static_cast<float>(i) / static_cast<float>(n), 0});
        e.add<faller>();
        if (i % 10 == 0) {
            // Half of the tenth pulse (two tweens each, restarted every 0.4 s): 1,000 tweens at 10,000.
            if (i % 20 == 0) {
                auto& s = e.add<sprite>();
                auto& p = e.add<pulser>();
                p.look = &s;
                p.start(p.pulse());
            } else {
                auto& l = e.add<looper>();
                l.start(l.loop());
            }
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
    state.counters["entities"] = n;
    state.counters["tweens"] = static_cast<double>(w.tweens().size());
    state.counters["routines"] = static_cast<double>(w.routine_count());
    state.counters["ns_per_entity"] =
        benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(frame)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace wj
