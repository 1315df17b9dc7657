/*
 * Builds the local advert networks, offerwall and cloud store from the settings and installs them
 * as raw pointers behind the platform headers, while parts keeps ownership. Each world frame end
 * then calls parts::frame_end with the world's real time, so card closing and the cloud store's
 * pacing follow the game's clock. Log lines from other threads are posted to the main thread. The
 * destructor takes the pointers out again before the objects go. create_counter works without a
 * world or host: it opens the same configured store, writes one record and reads it back.
 */
#include "engine/services/service_host.hpp"

#include "engine/core/thread_mode.hpp"
#include "engine/core/world.hpp"
#include "engine/services/local_interstitial_network.hpp"
#include "engine/services/local_offerwall.hpp"
#include "engine/services/local_placement_network.hpp"
#include "engine/services/pooled_cloud_store.hpp"
#include "game/platform/cloud_store.hpp"
#include "game/platform/interstitial_network.hpp"
#include "game/platform/offerwall.hpp"
#include "game/platform/placement_network.hpp"

#include <charconv>
#include <filesystem>
#include <ostream>
#include <thread>

namespace wj {

std::unique_ptr<pooled_cloud_store> open_cloud_store(const service_config& cfg, const std::string& data_dir,
                                                     std::function<void(std::string_view)> log) {
    // Only the exact text "redis" selects the server; every other value takes the SQLite branch.
    const auto& c = cfg.cloud;
    std::unique_ptr<cloud_backend> backend;
    if (c.backend == "redis") {
        redis_address at;
        at.host = c.redis_host;
        at.port = c.redis_port;
        at.timeout_seconds = c.connect_timeout_seconds;
        at.user = c.redis_user;
        at.password = c.redis_password;
        backend = make_redis_cloud_backend(at);
    } else {
        // Checked before the join below, because joining an absolute path with operator/ would
        // discard data_dir altogether. With data_dir "data" and the default name the result is
        // data/cloud.sqlite.
        if (!stays_in_data_dir(c.sqlite_file)) {
            throw settings_error(std::string("setting \"cloud.sqlite_file\": ") + inside_data_dir_rule);
        }
        const std::filesystem::path file = std::filesystem::path(data_dir) / c.sqlite_file;
#ifdef __EMSCRIPTEN__
        // The page keeps the file's records in IndexedDB; an earlier page's file is read once.
        backend = make_browser_cloud_backend((std::filesystem::path("/legacy") / c.sqlite_file).string());
#else
        // Installations on one machine take turns at the file; a turn is a few milliseconds.
        backend = make_sqlite_cloud_backend(file.string(), 5.0);
#endif
    }
    // A build without threads passes 0 workers whatever cloud.workers says.
    return std::make_unique<pooled_cloud_store>(std::move(backend), build_has_threads ? c.workers : 0, std::move(log));
}

struct service_host::parts {
    // Declared first so that it is destroyed last: both networks are constructed with these cards.
    advert_cards cards;
    std::unique_ptr<local_interstitial_network> network_a;
    std::unique_ptr<local_placement_network> network_b;
    std::unique_ptr<local_offerwall> offerwall;
    std::unique_ptr<pooled_cloud_store> cloud;

    // At the end of each frame: adverts whose time is up close, then the networks catch up with
    // the frame's time.
    void frame_end(double now) {
        cards.tick(now);
        network_a->advance_to(now);
        cloud->advance_to(now);
    }
};

service_host::service_host(world& w, const service_config& cfg, const std::string& data_dir, bool headless)
    : parts_(std::make_shared<parts>()) {
    world* wp = &w;
    // Taken here, so the host must be constructed on the main thread for the comparison in log to
    // hold.
    const std::thread::id main_thread = std::this_thread::get_id();
    // Service lines reach the log on the main thread, wherever they were said.
    auto log = [wp, main_thread](std::string_view text) {
        if (std::this_thread::get_id() == main_thread) {
            wp->log(text);
        } else {
            // The text is copied into a string because the view may no longer be valid when the
            // posted work runs.
            wp->post_to_main_thread([wp, line = std::string(text)] { wp->log(line); });
        }
    };
    auto clock = [wp] { return wp->real_time(); };

    local_interstitial_network::config a;
    a.latency_seconds = cfg.network_a.latency_seconds;
    a.fill_rate = cfg.network_a.fill_rate;
    a.seed = cfg.network_a.seed;
    a.close_delay_seconds = cfg.network_a.close_delay_seconds;
    a.threaded = build_has_threads;
    // With a display, auto_close_seconds keeps its own default, and headless_close_seconds is not
    // used.
    if (headless) {
        a.auto_close_seconds = cfg.network_a.headless_close_seconds;
    }
    parts_->network_a = std::make_unique<local_interstitial_network>(a, parts_->cards, clock);
    parts_->network_b = std::make_unique<local_placement_network>(
        local_placement_network::config{cfg.network_b.latency_seconds, cfg.network_b.card_seconds}, parts_->cards,
        clock);
    parts_->offerwall = std::make_unique<local_offerwall>(cfg.offerwall.set_up, log);
    parts_->cloud = open_cloud_store(cfg, data_dir, log);
    // Fetch outcomes wait on the world's clock here; create_counter never sets this pacing.
    parts_->cloud->pace_by(clock, cfg.cloud.fetch_latency_seconds);

    install_service_ids(cfg.ids);
    install_advert_network_a(parts_->network_a.get());
    install_advert_network_b(parts_->network_b.get());
    install_offerwall(parts_->offerwall.get());
    install_cloud_store(parts_->cloud.get());

    // The world can keep this callback after the host is gone. A weak pointer lets the services be
    // destroyed with the host, and lock() then fails, so later frames do nothing.
    std::weak_ptr<parts> weak = parts_;
    w.on_frame_end([weak, wp] {
        if (auto p = weak.lock()) {
            p->frame_end(wp->real_time());
        }
    });
}

// The body runs before parts_ is released, so the platform headers stop pointing at the services
// while these still exist.
service_host::~service_host() {
    install_advert_network_a(nullptr);
    install_advert_network_b(nullptr);
    install_offerwall(nullptr);
    install_cloud_store(nullptr);
}

advert_cards& service_host::cards() {
    return parts_->cards;
}
local_interstitial_network& service_host::network_a() {
    return *parts_->network_a;
}
local_placement_network& service_host::network_b() {
    return *parts_->network_b;
}
local_offerwall& service_host::offerwall_stand_in() {
    return *parts_->offerwall;
}
pooled_cloud_store& service_host::cloud() {
    return *parts_->cloud;
}

int create_counter(const service_config& cfg, const std::string& data_dir, const std::string& period, std::ostream& out,
                   std::ostream& err) {
    std::int32_t n = 0;
    // from_chars accepts no leading space or plus sign, and stops at the first character that does
    // not fit: "12x" yields 12 with end at the x, so the end check refuses it. "3000000000" sets
    // ec, being beyond 32 bits.
    const auto [end, ec] = std::from_chars(period.data(), period.data() + period.size(), n);
    if (period.empty() || ec != std::errc() || end != period.data() + period.size()) {
        err << "walljump: --create-counter: the period must be a 32-bit whole number, not \"" << period << "\"\n";
        return 2;
    }
    try {
        // Only SQLite needs a folder. An empty data_dir leaves the file name relative to the
        // current directory, so there is nothing to create. The error code keeps a failure from
        // throwing here, and opening the store is tried regardless.
        if (cfg.cloud.backend == "sqlite" && !data_dir.empty()) {
            std::error_code made;
            std::filesystem::create_directories(data_dir, made);
        }
        auto store = open_cloud_store(cfg, data_dir);
        const auto& cls = cfg.ids.counter_class;
        const auto& id = cfg.ids.counter_object_id;
        // Goes straight to the backend, so the read below returns its fields here instead of
        // through a continuation.
        store->backend().put(cls, id, {{"AppFlyerCalls", n}}, {{"TotalCalls", 0}});
        const cloud_fields now = store->backend().read(cls, id);
        // at() throws when the field is absent, which ends in the catch below with exit code 1; a
        // field of another type gives null and is reported as "not a number".
        const auto* total = std::get_if<std::int64_t>(&now.at("TotalCalls"));
        out << "counter record of class " << cls << " in " << store->backend().describe() << ": AppFlyerCalls " << n
            << ", TotalCalls " << (total ? std::to_string(*total) : std::string("not a number")) << "\n";
        if (n == 0) {
            out << "note: a period of 0 chooses only the installation that reads the count 0\n";
        }
        return 0;
    } catch (const std::exception& e) {
        err << "walljump: --create-counter: " << e.what() << "\n";
        return 1;
    }
}

} // namespace wj
