#pragma once
// Advert network B as our own stand-in: a placement is ready a set time after initialisation,
// on the game's clock, and showing it puts a strip along the foot of the picture for a while. Main thread only.

#include "engine/services/advert_card.hpp"
#include "game/platform/placement_network.hpp"

#include <functional>
#include <limits>
#include <string>

namespace wj {

class local_placement_network : public placement_network {
public:
    struct config {
        double latency_seconds = 2.0;
        double card_seconds = 3.0;
    };

    local_placement_network(config c, advert_cards& cards, std::function<double()> clock);

    void initialise(std::string_view game_id, bool test_mode) override;
    bool is_ready(std::string_view placement_id) override;
    void show(std::string_view placement_id) override;

    int shown_count() const { return shown_; }

private:
    config cfg_;
    advert_cards& cards_;
    std::function<double()> clock_;
    double ready_at_ = std::numeric_limits<double>::infinity();
    bool test_mode_ = false;
    int shown_ = 0;
};

} // namespace wj
