// A touched new-level line starts a background fade on the main camera at every lap of its
// chain, about once a frame, and each fade lives three seconds: some 180 run side by side on
// one camera at 60 frames a second. This measures a steady frame of that, with one touched
// line and with eight (each touch adds a chain of its own).

#include "engine/core/tween_system.hpp"
#include "engine/core/world.hpp"
#include "game/platform/display.hpp"
#include "game/platform/physics.hpp"
#include "game/presentation/detectcollision.hpp"
#include "game/run/Global.hpp"

#include <benchmark/benchmark.h>

#include <vector>

namespace wj {
namespace {

void touched_lines(benchmark::State& state) {
    const auto chains = static_cast<int>(state.range(0));
    world w;
    w.make_current();
    Global::speed = 0.0f; // the lines stay, their chains go on
    w.set_log_to_stderr(false);
    auto& cam_entity = w.create_entity("Main Camera");
    auto& cam = cam_entity.add<camera>();
    cam.main = true;
    auto& follower = w.create_entity("newPlayer", "newPlayer");
    follower.add<rigid_body>().gravity_scale = 0.0f;
    auto& body = follower.add<box_collider>();
    std::vector<detectcollision*> lines;
    for (int i = 0; i < chains; ++i) {
        auto& line = w.create_entity("newlevelline");
        auto& d = line.add<detectcollision>();
        d.color3 = {0.19f, 0.06f, 0.29f, 1.0f};
        lines.push_back(&d);
    }
    w.step(1.0f / 60.0f); // first frames: the lines take the camera
    Global::level = 2;
    for (auto* d : lines) {
        d->on_collision_begin(collision{&body, &follower});
    }
    // Past three seconds, so every chain holds its full set of fades.
    for (int i = 0; i < 240; ++i) {
        w.step(1.0f / 60.0f);
    }
    for (auto _ : state) {
        w.step(1.0f / 60.0f);
        benchmark::DoNotOptimize(cam.background);
    }
    state.counters["chains"] = chains;
    state.counters["tweens"] = static_cast<double>(w.tweens().size());
    state.counters["routines"] = static_cast<double>(w.routine_count());
}

BENCHMARK(touched_lines)->Arg(1)->Arg(8)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace wj
