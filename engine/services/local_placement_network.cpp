#include "engine/services/local_placement_network.hpp"

namespace wj {

local_placement_network::local_placement_network(config c, advert_cards& cards, std::function<double()> clock)
    : cfg_(c), cards_(cards), clock_(std::move(clock)) {}

void local_placement_network::initialise(std::string_view game_id, bool test_mode) {
    (void)game_id;
    test_mode_ = test_mode;
    // Initialising again does not hold back what is already on its way.
    const double at = clock_() + cfg_.latency_seconds;
    if (at < ready_at_) {
        ready_at_ = at;
    }
}

bool local_placement_network::is_ready(std::string_view placement_id) {
    return !placement_id.empty() && clock_() + 1e-7 >= ready_at_;
}

void local_placement_network::show(std::string_view placement_id) {
    if (!is_ready(placement_id)) {
        return;
    }
    const double now = clock_();
    advert_card card;
    card.kind = advert_card_kind::placement;
    card.title = test_mode_ ? "Test placement" : "Sponsored";
    card.detail = std::string(placement_id);
    card.opened_at = now;
    card.close_enabled_at = now;
    card.closes_at = now + cfg_.card_seconds;
    cards_.open(std::move(card), {});
    ++shown_;
}

} // namespace wj
