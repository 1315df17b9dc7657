#pragma once
// The identifiers the game hands to the outside services: advert units, the second network's
// game, the offerwall key and the counter record. They come from the settings file; the engine
// installs them at start-up.

#include "platform/world_state.hpp"

#include <ostream>
#include <string>
#include <string_view>
#include <utility>

namespace wj {

/// A value that must never reach a log line or a trace: it prints as "<hidden>", and only the
/// service layer that needs the real text asks for it with `reveal()`.
class secret {
public:
    secret() = default;
    explicit secret(std::string value) : value_(std::move(value)) {}

    const std::string& reveal() const { return value_; }
    bool empty() const { return value_.empty(); }
    std::size_t size() const { return value_.size(); }

    friend bool operator==(const secret& a, const secret& b) { return a.value_ == b.value_; }
    friend std::ostream& operator<<(std::ostream& out, const secret&) { return out << "<hidden>"; }

private:
    std::string value_;
};

inline std::string to_string(const secret&) {
    return "<hidden>";
}

struct service_identifiers {
    /// Advert network A's application: "wjnet-a-pub", 16 digits, "~", 10 digits.
    secret application_id;
    /// Network A's interstitial unit: "wjnet-a-pub", 16 digits, "/", 10 digits.
    std::string interstitial_unit_id;
    /// Network A's banner unit, the same form with another unit number.
    std::string banner_unit_id;
    /// Added to every request the game builds: 32 upper-case hexadecimal digits.
    std::string test_device_id;
    /// Advert network B's game: 7 decimal digits.
    std::string game_id;
    /// The offerwall's key: 60 letters and digits.
    secret offerwall_sdk_key;
    /// The class of the shared counter record in the cloud store.
    std::string counter_class = "quillbramble2";
    /// The shared counter record in the cloud store: 10 letters and digits.
    secret counter_object_id;
};

/// The identifiers in force in this thread's world. Empty until the engine (or a test) installs
/// them, and where no world runs (a scene file read before any world starts).
inline const service_identifiers& service_ids() {
    static const service_identifiers none{};
    const service_identifiers* installed = world_state_or_null<service_identifiers>();
    return installed != nullptr ? *installed : none;
}
/// Main thread, before the first scene loads.
inline void install_service_ids(service_identifiers ids) {
    world_state<service_identifiers>() = std::move(ids);
}

} // namespace wj
