#pragma once
// The state of the run in progress, shared by every component of the game, and the pacing
// rules that request new-level lines and set the scroll speed by score.

#include "platform/scene_graph.hpp"
#include "platform/world_state.hpp"

#include <cstdint>

namespace wj {

/// The run state of one world, with the values a new world starts from.
struct run_state {
    std::int32_t PlaySessionCounterBeforeShowingAds = 0;
    float speed = 7.0f;
    std::int32_t Score = 0;
    std::int32_t stars = 0;
    bool gameover = false;
    std::int32_t level = 0;
    bool spawn = false;
};

class Global : public component {
public:
    // The run state, read and written like static fields; each names the field of the world
    // being stepped.
    static constexpr world_field<run_state, std::int32_t, &run_state::PlaySessionCounterBeforeShowingAds>
        PlaySessionCounterBeforeShowingAds{};
    static constexpr world_field<run_state, float, &run_state::speed> speed{};
    static constexpr world_field<run_state, std::int32_t, &run_state::Score> Score{};
    static constexpr world_field<run_state, std::int32_t, &run_state::stars> stars{};
    static constexpr world_field<run_state, bool, &run_state::gameover> gameover{};
    static constexpr world_field<run_state, std::int32_t, &run_state::level> level{};
    static constexpr world_field<run_state, bool, &run_state::spawn> spawn{};

    /// The pacing rules run before every other per-frame hook, so that all course entities of a
    /// frame see the same speed and keep their heights equal.
    int frame_order() const override { return -100; }

    void on_first_frame() override;
    void on_frame() override;
};

} // namespace wj
