#pragma once
// The number of coins collected in the run while a run goes on.

#include "presentation/hud_text.hpp"

#include <string>

namespace wj {

class stars : public hud_text {
public:
    stars() : hud_text("stars") {}

private:
    std::string shown() const override;
};

} // namespace wj
