#pragma once
// The offerwall service. Main thread only.

#include "platform/service_settings.hpp"
#include "platform/service_slot.hpp"

namespace wj {

class offerwall {
public:
    virtual ~offerwall() = default;
    /// Connects with the key; nothing is read back. When the service has not been set up it
    /// logs an error of its own and does nothing.
    virtual void connect(const secret& sdk_key) = 0;
};

namespace detail {
inline constexpr service_slot<offerwall> offerwall_slot{"the offerwall service"};
}

/// The installed offerwall service. The engine installs one at start-up; tests install fakes.
inline offerwall& offerwall_service() {
    return detail::offerwall_slot.get();
}
inline void install_offerwall(offerwall* service) {
    detail::offerwall_slot.install(service);
}

} // namespace wj
