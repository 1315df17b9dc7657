#pragma once
// The game-over board's line that says why the run ended: a rim touched, a ring missed, an
// arrowed ring crossed the wrong way.

#include "presentation/hud_text.hpp"

#include <string>

namespace wj {

class run_end_line : public hud_text {
public:
    run_end_line() : hud_text("run_end_line") {}
    std::string missed_ring = "Missed a ring";
    std::string border = "Hit a rim";
    std::string wrong_way = "Wrong way";

private:
    std::string shown() const override;
};

} // namespace wj
