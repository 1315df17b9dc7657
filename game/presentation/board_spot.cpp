/*
 * Polls each frame until the board's view is shown, then spawns its controls once.
 */
#include "presentation/board_spot.hpp"

#include "platform/board.hpp"
#include "run/Global.hpp"

namespace wj {

void board_spot::on_first_frame() {
    // The menu shows the board as it stands now.
    if (board_service* board = online_board(); board != nullptr && !at_game_over) {
        board->refresh();
    }
}

void board_spot::on_frame() {
    // Asked for anew each frame, so a board that appears later is still noticed.
    board_service* board = online_board();
    if (spawned || board == nullptr || !board->view().shown) {
        return;
    }
    if (at_game_over && !(Global::gameover && board->has_ended_run())) {
        return;
    }
    spawned = true;
    spawn(controls);
}

} // namespace wj
