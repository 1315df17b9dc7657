/*
 * Routes a press by the action string, and does nothing without a board.
 */
#include "run/board_button.hpp"

#include "platform/board.hpp"

namespace wj {

void board_button::on_press() {
    board_service* board = online_board();
    if (board == nullptr) {
        return;
    }
    if (action == "submit") {
        board->submit_ended_run();
    } else if (action == "share") {
        board->share_ended_run();
    } else {
        // Any other action, a misspelt one included, starts a daily run.
        board->play_daily();
        ButtonScript::on_press();
    }
}

} // namespace wj
