#pragma once
// The offerwall service as our own stand-in: it records the connection and says so in the log,
// never with the key. Main thread only.

#include "game/platform/offerwall.hpp"

#include <functional>
#include <string_view>

namespace wj {

class local_offerwall : public offerwall {
public:
    /// `set_up` false plays an installation whose offerwall set-up is missing.
    local_offerwall(bool set_up, std::function<void(std::string_view)> log);

    void connect(const secret& sdk_key) override;
    bool connected() const { return connected_; }

private:
    bool set_up_;
    bool connected_ = false;
    std::function<void(std::string_view)> log_;
};

} // namespace wj
