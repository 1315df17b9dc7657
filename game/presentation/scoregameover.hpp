#pragma once
// The score of the run that has just ended, once it is over.

#include "presentation/hud_text.hpp"

#include <string>

namespace wj {

class scoregameover : public hud_text {
public:
    scoregameover() : hud_text("scoregameover") {}

private:
    std::string shown() const override;
};

} // namespace wj
