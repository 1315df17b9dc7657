#include "app/run_start.hpp"

#include "engine/core/random_source.hpp"
#include "engine/core/world.hpp"
#include "game/run/Global.hpp"

namespace wj {

namespace {
constexpr const char* play_scene = "walljump";
}

void begin_run(world& w, const run_record& r) {
    engine_random().set_state(r.random);
    if (r.clock_frame) {
        w.set_clock({*r.clock_frame, r.clock_time});
    }
    // As PLAY or RETRY leaves it before the play scene's first frame.
    Global::speed = r.speed;
    Global::gameover = false;
    w.load_scene_now(play_scene);
}

struct run_recorder::state {
    world* w = nullptr;
    std::function<std::string()> rules;
    std::function<void(const run_record&, int, int)> ended;
    bool in_run = false;
    std::int64_t first_frame = 0; // the world frame of the run's first step
    int runs_ended = 0;
    run_record run;
};

run_recorder::run_recorder(world& w, std::function<std::string()> rules,
                           std::function<void(const run_record&, int, int)> ended)
    : state_(std::make_shared<state>()) {
    state_->w = &w;
    state_->rules = std::move(rules);
    state_->ended = std::move(ended);
    std::weak_ptr<state> weak = state_;
    w.on_scene_start([weak](const std::string& scene) {
        auto s = weak.lock();
        if (!s) {
            return;
        }
        s->in_run = scene == play_scene;
        if (!s->in_run) {
            return;
        }
        // Nothing of the new scene exists yet: its creation hooks draw from the generator next.
        s->first_frame = s->w->next_frame();
        s->run = run_record{};
        s->run.rules = s->rules();
        s->run.random = engine_random().state();
        if (s->w->has_stepped()) {
            const auto at = s->w->clock();
            s->run.clock_frame = at.frame;
            s->run.clock_time = at.time;
        }
        s->run.speed = Global::speed;
    });
    w.on_run_end([weak](std::string_view) {
        auto s = weak.lock();
        if (!s || !s->in_run) {
            return;
        }
        // The score stands where the run ended (the one stored as the last score).
        s->in_run = false;
        s->ended(s->run, ++s->runs_ended, Global::Score);
    });
}

void run_recorder::press(vec2 at) {
    if (state_->in_run) {
        // The press reaches the game in the world's next step.
        state_->run.presses.push_back({state_->w->next_frame() - state_->first_frame, at});
    }
}

} // namespace wj
