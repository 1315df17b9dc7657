/*
 * Loads the assets once, then plays each record in a world, store and physics stage built for that
 * replay alone. The recorded start is put in place only after the world is fully wired, because
 * starting the run loads the play scene at once. From there presses are fed in by step number
 * until the run-end hook fires or the steps run out.
 */
#include "app/run_replay.hpp"

#include "app/rules_version.hpp"
#include "app/run_start.hpp"
#include "engine/core/builtin_components.hpp"
#include "engine/core/kv_store.hpp"
#include "engine/core/scene_files.hpp"
#include "engine/core/tuning_table.hpp"
#include "engine/core/world.hpp"
#include "engine/physics/box2d_stage.hpp"
#include "game/platform/components.hpp"
#include "game/run/Global.hpp"

#include <cstddef>

namespace wj {

run_replayer::run_replayer(const std::string& assets_dir) : registry_(std::make_shared<component_registry>()) {
    register_engine_components(*registry_);
    register_game_components(*registry_);
    library_ = scene_library::load(assets_dir, *registry_);
    const tuning_table shipped = tuning_table::load(assets_dir + "/tuning.json");
    tuning_ = std::make_shared<const tuning>(shipped.values());
    rules_ = rules_version(assets_dir, shipped);
}

run_replayer::~run_replayer() = default;

run_outcome run_replayer::replay(const run_record& r) {
    run_outcome out;
    {
        kv_store store(std::make_unique<memory_kv_backend>(), {}, kv_writer_mode::calling_thread);
        world w(registry_);
        w.make_current();
        w.set_scene_library(library_);
        w.set_tuning(tuning_);
        w.set_log_to_stderr(false);
        w.set_store(&store);
        auto physics = make_box2d_physics(w);
        w.set_physics(physics.get());
        w.on_run_end([&out](std::string_view cause) {
            // Only the first end counts; a later one cannot change the score or cause.
            if (!out.ended) {
                out.ended = true;
                out.score = Global::Score;
                out.cause = std::string(cause);
            }
        });
        begin_run(w, r);
        std::size_t next = 0;
        // The bound is inclusive, so a press at step 108000 still gets its step.
        while (!out.ended && out.steps <= longest_run_steps) {
            // Relies on presses sorted by step: one out of order would hold back all after it.
            for (; next < r.presses.size() && r.presses[next].step == out.steps; ++next) {
                w.queue_press(r.presses[next].at);
            }
            w.step(run_step);
            ++out.steps;
        }
        // The stage is destroyed before the world, which must not keep pointing at it.
        w.set_physics(nullptr);
    }
    return out;
}

} // namespace wj
