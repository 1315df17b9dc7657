#pragma once
// The online board's controls: "daily" starts a run from today's daily start (a run like any
// other, ranked on the daily board too), "submit" sends the run that just ended to the board,
// "share" gives a link that replays it.

#include "run/ButtonScript.hpp"

#include <string>

namespace wj {

class board_button : public ButtonScript {
public:
    std::string action = "daily";
    void on_press() override;
};

} // namespace wj
