#pragma once
// Advert network B: placements by identifier, shown once they are ready. Main thread only.

#include "platform/service_slot.hpp"

#include <string_view>

namespace wj {

class placement_network {
public:
    virtual ~placement_network() = default;
    /// Nothing is read back.
    virtual void initialise(std::string_view game_id, bool test_mode) = 0;
    /// True when the placement can be shown now.
    virtual bool is_ready(std::string_view placement_id) = 0;
    /// Shows the placement if it is ready; nothing is read back.
    virtual void show(std::string_view placement_id) = 0;
};

namespace detail {
inline constexpr service_slot<placement_network> network_b_slot{"advert network B"};
}

/// The installed advert network B. The engine installs one at start-up; tests install fakes.
inline placement_network& advert_network_b() {
    return detail::network_b_slot.get();
}
inline void install_advert_network_b(placement_network* network) {
    detail::network_b_slot.install(network);
}

} // namespace wj
