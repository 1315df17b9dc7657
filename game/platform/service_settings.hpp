#pragma once
// The identifiers the game hands to the outside services: advert units, the second network's
// game, the offerwall key and the counter record. They come from the settings file; the engine
// installs them at start-up.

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

namespace detail {
inline service_identifiers installed_service_ids{};
}

/// The identifiers in force. Empty until the engine (or a test) installs them.
inline const service_identifiers& service_ids() {
    return detail::installed_service_ids;
}
/// Main thread, before the first scene loads.
inline void install_service_ids(service_identifiers ids) {
    detail::installed_service_ids = std::move(ids);
}

} // namespace wj
