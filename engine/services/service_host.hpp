#pragma once
// Builds the outside services from the settings, installs them behind the game's platform
// headers, and keeps their clocks in step with the world's frames.

#include "engine/services/advert_card.hpp"
#include "engine/services/service_config.hpp"

#include <iosfwd>
#include <memory>
#include <string>

namespace wj {

class world;
class local_interstitial_network;
class local_placement_network;
class local_offerwall;
class pooled_cloud_store;

/// The cloud store the settings choose: the SQLite file `cloud.sqlite_file` in `data_dir`, or
/// the Redis server. Its log must be safe from any thread. Throws settings_error when the file
/// would lie outside `data_dir`.
std::unique_ptr<pooled_cloud_store> open_cloud_store(const service_config& cfg, const std::string& data_dir,
                                                     std::function<void(std::string_view)> log = {});

class service_host {
public:
    /// `headless`: no one can press an advert's close control, so open adverts close by
    /// themselves after network_a.headless_close_seconds.
    service_host(world& w, const service_config& cfg, const std::string& data_dir, bool headless);
    /// Uninstalls the services; the world may go on without them.
    ~service_host();
    service_host(const service_host&) = delete;
    service_host& operator=(const service_host&) = delete;

    /// What the renderer draws over the game, and where it sends presses first.
    advert_cards& cards();
    local_interstitial_network& network_a();
    local_placement_network& network_b();
    local_offerwall& offerwall_stand_in();
    pooled_cloud_store& cloud();

    struct parts;

private:
    std::shared_ptr<parts> parts_;
};

/// `walljump --create-counter PERIOD`: creates the shared counter record when missing (count 0)
/// and sets its sampling period, in the cloud store the settings choose. Reports to `out` and
/// `err`; returns the process exit code.
int create_counter(const service_config& cfg, const std::string& data_dir, const std::string& period, std::ostream& out,
                   std::ostream& err);

} // namespace wj
