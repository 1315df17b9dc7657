#pragma once
// The score of the run that has just ended, large in the middle of the game-over board.

#include "presentation/hud_text.hpp"

#include <string>

namespace wj {

class run_score : public hud_text {
public:
    run_score() : hud_text("run_score") {}

private:
    std::string shown() const override;
};

} // namespace wj
