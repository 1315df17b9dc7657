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
    // A placement of ours is a banner: a strip along the foot of the picture, clear of the
    // menu's buttons and of the play, that goes by itself after its time.
    const double now = clock_();
    advert_banner strip;
    strip.title = test_mode_ ? "Test placement" : "Sponsored";
    strip.top = false;
    strip.closes_at = now + cfg_.card_seconds;
    cards_.show_banner(std::move(strip));
    ++shown_;
}

} // namespace wj
