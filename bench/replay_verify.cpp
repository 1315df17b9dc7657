// Replays verified a second on one core, of runs that last a minute: what a board's worker
// process gets through. The runs are played first by the built-in player for 60 s of game time,
// after which it stops pressing and the run ends a moment later; each is then replayed alone
// from its run file's record, as --verify and the board do, and must reach its score.

#include "app/bot.hpp"
#include "app/run_replay.hpp"
#include "app/run_start.hpp"
#include "engine/core/builtin_components.hpp"
#include "engine/core/kv_store.hpp"
#include "engine/core/scene_files.hpp"
#include "engine/core/tuning_table.hpp"
#include "engine/core/world.hpp"
#include "engine/physics/box2d_stage.hpp"
#include "game/platform/components.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace wj {
namespace {

std::string assets() {
    const char* env = std::getenv("WJ_ASSETS");
    return env && *env ? env : WJ_ASSETS_DIR;
}

struct minute_run {
    run_record record;
    int score = 0;
    std::int64_t steps = 0;
};

constexpr std::int64_t minute = 60 * 60;

// The built-in player's run from `seed`, pressing for the first minute only.
minute_run play_a_minute(const std::string& rules, std::uint64_t seed) {
    auto registry = std::make_shared<component_registry>();
    register_engine_components(*registry);
    register_game_components(*registry);
    auto library = scene_library::load(assets(), *registry);
    minute_run out;
    kv_store store(std::make_unique<memory_kv_backend>(), {}, kv_writer_mode::calling_thread);
    world w(registry);
    w.make_current();
    w.set_scene_library(library);
    w.set_tuning(std::make_shared<const tuning>(tuning_table::load(assets() + "/tuning.json").values()));
    w.set_log_to_stderr(false);
    w.set_store(&store);
    auto physics = make_box2d_physics(w);
    w.set_physics(physics.get());
    bool ended = false;
    run_recorder recorder(
        w, [&rules] { return rules; },
        [&](const run_record& r, int, int score) {
            out.record = r;
            out.score = score;
            ended = true;
        });
    run_record start;
    start.random = random_source(seed).state();
    begin_run(w, start);
    bot player(1.0f, seed);
    for (; !ended && out.steps < longest_run_steps; ++out.steps) {
        if (out.steps < minute) {
            if (auto at = player.think(w)) {
                recorder.press(*at);
                w.queue_press(*at);
            }
        }
        w.step(run_step);
    }
    w.set_physics(nullptr);
    return out;
}

void BM_verify_minute_runs(benchmark::State& state) {
    run_replayer replayer(assets());
    std::vector<minute_run> runs;
    for (std::uint64_t seed = 1; runs.size() < 6 && seed < 100; ++seed) {
        minute_run r = play_a_minute(replayer.rules(), seed);
        if (r.steps >= minute) {
            runs.push_back(std::move(r));
        }
    }
    if (runs.empty()) {
        state.SkipWithError("no run of the built-in player lasted a minute");
        return;
    }
    std::size_t i = 0;
    double game_seconds = 0.0;
    for (auto _ : state) {
        const minute_run& r = runs[i++ % runs.size()];
        const run_outcome out = replayer.replay(r.record);
        if (!out.ended || out.score != r.score) {
            state.SkipWithError("a replay did not reach the run's score");
            return;
        }
        game_seconds += static_cast<double>(out.steps) / 60.0;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["game_s_per_run"] = game_seconds / static_cast<double>(state.iterations());
}
BENCHMARK(BM_verify_minute_runs)->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace
} // namespace wj
