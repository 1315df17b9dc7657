#pragma once
// A fixed line of the game-over board (its heading), shown once a run is over.

#include "presentation/hud_text.hpp"

#include <string>

namespace wj {

class game_over_label : public hud_text {
public:
    game_over_label() : hud_text("game_over_label") {}
    std::string content = "GAME OVER";

private:
    std::string shown() const override;
};

} // namespace wj
