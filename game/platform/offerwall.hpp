#pragma once
// The offerwall service. Main thread only.

#include "platform/service_settings.hpp"

#include <stdexcept>

namespace wj {

class offerwall {
public:
    virtual ~offerwall() = default;
    /// Connects with the key; nothing is read back. When the service has not been set up it
    /// logs an error of its own and does nothing.
    virtual void connect(const secret& sdk_key) = 0;
};

namespace detail {
inline offerwall* installed_offerwall = nullptr;
}

/// The installed offerwall service. The engine installs one at start-up; tests install fakes.
inline offerwall& offerwall_service() {
    if (detail::installed_offerwall == nullptr) {
        throw std::logic_error("the offerwall service is not installed");
    }
    return *detail::installed_offerwall;
}
inline void install_offerwall(offerwall* service) {
    detail::installed_offerwall = service;
}

} // namespace wj
