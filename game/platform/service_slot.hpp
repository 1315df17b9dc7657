#pragma once
// Where the game finds a platform service: one slot per kind of service in each world, filled by
// the engine at start-up (tests fill it with fakes) and read wherever the game reaches the
// service.

#include "platform/world_state.hpp"

#include <stdexcept>
#include <string>

namespace wj {

template <class Service> class service_slot {
public:
    /// `what` names the service in the fault raised when it is used before it is installed.
    explicit constexpr service_slot(const char* what) : what_(what) {}

    /// The service installed in the world being stepped on this thread.
    Service& get() const {
        const installed* in = world_state_or_null<installed>();
        if (in == nullptr || in->service == nullptr) {
            throw std::logic_error(std::string(what_) + " is not installed");
        }
        return *in->service;
    }
    /// The service installed in this thread's world, or null when there is none.
    Service* find() const {
        const installed* in = world_state_or_null<installed>();
        return in == nullptr ? nullptr : in->service;
    }
    /// In this thread's world, on its main thread; the service must outlive its use (null
    /// uninstalls, and does nothing once no world runs here).
    void install(Service* service) const {
        if (service != nullptr) {
            world_state<installed>().service = service;
        } else if (installed* in = world_state_or_null<installed>()) {
            in->service = nullptr;
        }
    }

private:
    struct installed {
        Service* service = nullptr;
    };
    const char* what_;
};

} // namespace wj
