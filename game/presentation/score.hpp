#pragma once
// The run's score while a run goes on.

#include "presentation/hud_text.hpp"

#include <string>

namespace wj {

class score : public hud_text {
public:
    score() : hud_text("score") {}

private:
    std::string shown() const override;
};

} // namespace wj
