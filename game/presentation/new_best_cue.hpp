#pragma once
// Tells the player, once a run is over, that it beat the best stored before it began.

#include "presentation/hud_text.hpp"

#include <string>

namespace wj {

class new_best_cue : public hud_text {
public:
    new_best_cue() : hud_text("new_best_cue") {}
    std::string content = "NEW BEST!";

    void on_first_frame() override;

private:
    std::string shown() const override;
    int best_before = 0;
};

} // namespace wj
