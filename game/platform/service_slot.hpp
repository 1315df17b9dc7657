#pragma once
// Where the game finds a platform service: one slot per kind of service, filled by the engine
// at start-up (tests fill it with fakes) and read wherever the game reaches the service.

#include <stdexcept>
#include <string>

namespace wj {

template <class Service> class service_slot {
public:
    /// `what` names the service in the fault raised when it is used before it is installed.
    explicit constexpr service_slot(const char* what) : what_(what) {}

    Service& get() const {
        if (installed_ == nullptr) {
            throw std::logic_error(std::string(what_) + " is not installed");
        }
        return *installed_;
    }
    /// Main thread; the service must outlive its use (null uninstalls).
    void install(Service* service) { installed_ = service; }

private:
    const char* what_;
    Service* installed_ = nullptr;
};

} // namespace wj
