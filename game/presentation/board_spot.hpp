#pragma once
// Where the online board's controls stand in a scene: once a board has answered (and, on the
// game-over board, once a run has ended), it spawns them from its template. Without a board
// nothing is spawned, so a game without one looks and plays as it always did.

#include "platform/scene_graph.hpp"

namespace wj {

class board_spot : public component {
public:
    blueprint controls{"controls"};
    /// On the game-over board: shown only once a run has ended.
    bool at_game_over = false;

    void on_first_frame() override;
    void on_frame() override;

private:
    bool spawned = false;
};

} // namespace wj
