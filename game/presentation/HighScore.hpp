#pragma once
// The best score, in the menu and once a run is over.

#include "presentation/hud_text.hpp"

#include <string>

namespace wj {

class HighScore : public hud_text {
public:
    HighScore() : hud_text("HighScore") {}

private:
    std::string shown() const override;
};

} // namespace wj
