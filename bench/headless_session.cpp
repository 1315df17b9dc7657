// The headless runner's whole frame, as a balance report or a long bot session pays for it: the
// play scene with the built-in player, run after run (it taps retry when a run ends), the records
// in a fresh folder. Each iteration is one frame; a session goes on across iterations, so the
// figure is the mean over every part of play (the climb, the deaths' bursts, the menus between).
//
// Argument: the player's skill in hundredths (below 100 it reacts late and misses, so its runs
// are short and the deaths and restarts weigh more).

#include "app/options.hpp"
#include "app/session.hpp"
#include "engine/services/local_interstitial_network.hpp"
#include "engine/services/pooled_cloud_store.hpp"
#include "engine/services/service_host.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace wj {
namespace {

options session_options(float skill) {
    options o;
    o.headless = true;
    o.scene = "walljump";
    o.seed = 7;
    o.seed_given = true;
    o.bot = true;
    o.bot_skill = skill;
    o.bot_skills = {skill};
    o.quiet = true;
    o.fresh_data = true;
    if (const char* env = std::getenv("WJ_ASSETS"); env && *env) {
        o.assets_dir = env;
    }
    return o;
}

void headless_session(benchmark::State& state) {
    session s(session_options(static_cast<float>(state.range(0)) / 100.0f));
    // Past the scene's loading and the first run's start.
    for (int i = 0; i < 120; ++i) {
        s.frame();
    }
    for (auto _ : state) {
        s.frame();
    }
    s.finish();
}

BENCHMARK(headless_session)->ArgName("skill")->Arg(50)->Arg(100)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// What the outside services add to each of those frames at its end, on a frame where nothing of
// theirs falls due (most frames of a session): the advert cards' closing times, advert network
// A's events and the cloud store's fetches, each looked at for the frame's time.
void services_frame_end(benchmark::State& state) {
    session s(session_options(0.5f));
    for (int i = 0; i < 120; ++i) {
        s.frame();
    }
    service_host& services = s.services();
    const double dt = s.opts().dt;
    double now = s.game().real_time();
    for (auto _ : state) {
        now += dt;
        services.cards().tick(now);
        services.network_a().advance_to(now);
        services.cloud().advance_to(now);
    }
    s.finish();
}

BENCHMARK(services_frame_end)->Unit(benchmark::kNanosecond);

} // namespace
} // namespace wj
