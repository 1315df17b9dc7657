/*
 * Builds the board's text anew from the service's current view at each call, so hud_text shows a
 * changed view on the next frame.
 */
#include "presentation/board_text.hpp"

#include "platform/board.hpp"

namespace wj {

std::string board_text::shown() const {
    const board_service* board = online_board();
    if (board == nullptr) {
        return "";
    }
    const board_view& v = board->view();
    // Any other value of show falls through to the top list.
    if (show == "answer") {
        return v.answer;
    }
    std::string text = "TOP 10";
    for (const board_row& row : v.top) {
        text += "\n" + std::to_string(row.rank) + ". " + row.name + "  " + std::to_string(row.score);
    }
    if (v.top.empty()) {
        text += "\nno runs yet";
    }
    if (v.best_rank > 0) {
        text += "\nyour best: #" + std::to_string(v.best_rank);
    }
    return text;
}

} // namespace wj
