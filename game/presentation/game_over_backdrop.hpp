#pragma once
// The panel behind the game-over board: shown once a run is over, it keeps what still moves on
// the course (a praise message rising, a burst) beneath the board instead of through it.

#include "platform/display.hpp"
#include "platform/scene_graph.hpp"

namespace wj {

class game_over_backdrop : public component {
public:
    void on_first_frame() override;
    void on_frame() override;

private:
    sprite* look = nullptr;
    float shown_alpha = 1.0f;
};

} // namespace wj
