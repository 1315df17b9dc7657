#pragma once
// The state of the run in progress, shared by every component of the game, and the pacing
// rules that request new-level lines and set the scroll speed by score.

#include "platform/scene_graph.hpp"

#include <cstdint>

namespace wj {

class Global : public component {
public:
    static std::int32_t PlaySessionCounterBeforeShowingAds;
    static float speed;
    static std::int32_t Score;
    static std::int32_t stars;
    static bool gameover;
    static std::int32_t level;
    static bool spawn;

    /// The values the fields hold when the process starts.
    static void reset_to_process_start();

    /// The pacing rules run before every other per-frame hook, so that all course entities of a
    /// frame see the same speed and keep their heights equal.
    int frame_order() const override { return -100; }

    void on_first_frame() override;
    void on_frame() override;
};

} // namespace wj
