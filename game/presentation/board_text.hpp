#pragma once
// A text of the online board: the menu's top ten with the player's rank, or the game-over
// board's one line (the rank a run got, why it was refused, the link given).

#include "presentation/hud_text.hpp"

#include <string>

namespace wj {

class board_text : public hud_text {
public:
    board_text() : hud_text("board_text") {}
    /// "top": the top of the board and the player's best rank; "answer": the last answer.
    std::string show = "top";

private:
    std::string shown() const override;
};

} // namespace wj
