/*
 * Turns connect() into a flag and a log line, checking the set-up before the key.
 */
#include "engine/services/local_offerwall.hpp"

namespace wj {

local_offerwall::local_offerwall(bool set_up, std::function<void(std::string_view)> log)
    : set_up_(set_up), log_(std::move(log)) {}

void local_offerwall::connect(const secret& sdk_key) {
    if (!set_up_) {
        log_("offerwall: error: the offerwall is not set up in this installation; not connecting");
        return;
    }
    if (sdk_key.empty()) {
        log_("offerwall: error: no SDK key given; not connecting");
        return;
    }
    // Nothing here clears this, so a later refused call leaves it true.
    connected_ = true;
    log_("offerwall: connected");
}

} // namespace wj
