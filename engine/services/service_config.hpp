#pragma once
// The settings file of the outside services: the identifiers the game passes, and how our own
// stand-ins for the advert networks and the cloud store behave (latency, fill rate, backend).

#include "game/platform/service_settings.hpp"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace wj {

class settings_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct service_config {
    service_identifiers ids;

    struct network_a_config {
        /// Seconds on the game's clock from a load to its outcome.
        double latency_seconds = 1.0;
        /// Share of loads that get an advert, 0 to 1.
        double fill_rate = 0.9;
        /// Seeds the network's own fill decisions (never the engine's generator).
        std::uint64_t seed = 1;
        /// An open advert's close control becomes pressable after this long.
        double close_delay_seconds = 1.5;
        /// Without a display an open advert closes by itself after this long.
        double headless_close_seconds = 2.0;
    } network_a;

    struct network_b_config {
        /// Seconds from initialisation until a placement is ready.
        double latency_seconds = 2.0;
        /// How long a shown placement's card stays up.
        double card_seconds = 3.0;
    } network_b;

    struct offerwall_config {
        /// False plays an installation whose offerwall set-up is missing: connecting logs an
        /// error and does nothing.
        bool set_up = true;
    } offerwall;

    struct cloud_config {
        /// "sqlite" (a file in the data directory) or "redis".
        std::string backend = "sqlite";
        std::string sqlite_file = "cloud.sqlite";
        std::string redis_host = "127.0.0.1";
        int redis_port = 6379;
        /// The login on connect: a user name (empty: the server's default user) and its
        /// password (empty: no login). The password prints as <hidden> and is never logged.
        std::string redis_user;
        secret redis_password;
        /// Connecting, and each command after, gives up after this long.
        double connect_timeout_seconds = 1.0;
        /// Worker threads of the store's task system.
        int workers = 2;
        /// Seconds on the game's clock before a fetch's outcome is handed to its continuations,
        /// so a run replays the same whatever the store's real speed.
        double fetch_latency_seconds = 0.25;
    } cloud;
};

/// True when `relative` names a file below the data directory: not absolute, no "..", no empty
/// name. Paths from settings must pass.
bool stays_in_data_dir(const std::string& relative);
/// What a path that does not is told.
inline constexpr const char* inside_data_dir_rule =
    "expected a file name inside the data directory (no absolute path, no \"..\")";

/// The values of assets/settings.example.json: what runs when no settings file is given.
service_config default_service_config();

/// Reads settings from JSON text. Every key is optional (the defaults above fill in); unknown
/// keys and values of the wrong form are refused with an error naming `source` and the setting.
/// No message quotes the text it read: a settings file holds secrets.
service_config parse_service_config(const std::string& text, const std::string& source);
/// Reads a settings file (at most max_settings_bytes); throws settings_error naming the file.
service_config load_service_config(const std::string& path);
inline constexpr std::size_t max_settings_bytes = 1 << 20;
/// The settings of --settings FILE, or the defaults when `path` is empty.
service_config load_service_config_or_defaults(const std::string& path);

} // namespace wj
